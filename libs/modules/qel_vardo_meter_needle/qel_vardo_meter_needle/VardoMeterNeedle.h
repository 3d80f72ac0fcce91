#pragma once

namespace QEL
{
//==============================================================================
/** The Vardo's gain-reduction needle: readings 0..255 are 0..20 dB of
    compression on a meter face whose scale is not linear in dB.

    Threads and ownership as MeterNeedle.
*/
class VardoMeterNeedle : public MeterNeedle
{
public:
    VardoMeterNeedle() = default;
    ~VardoMeterNeedle() override = default;

    float valueToAngle (float reading) const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VardoMeterNeedle)
};
} // namespace QEL
