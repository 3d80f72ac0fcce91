namespace QEL
{
float VardoMeterNeedle::valueToAngle (float reading) const
{
    // 255 is the unit's full scale of 20 dB.
    const auto dB = reading < 0.0f ? 0.0f : juce::jmin (reading, 255.0f) * 20.0f / 255.0f;

    // Breakpoints read off the printed meter face: dB against the fraction of the sweep.
    struct Segment
    {
        float dBFrom, dBTo, fractionFrom, fractionStep;
    };
    static constexpr Segment segments[] = {
        { 0.0f, 2.59f, 0.0f, 0.198f },
        { 2.59f, 4.95f, 0.198f, 0.166f },
        { 4.95f, 7.92f, 0.364f, 0.16f },
        { 7.92f, 12.63f, 0.524f, 0.17f },
        { 12.63f, 20.0f, 0.694f, 0.306f },
    };

    auto fraction = 1.0f;
    for (const auto& segment : segments)
    {
        if (dB <= segment.dBTo)
        {
            const auto width = segment.dBTo - segment.dBFrom;
            fraction = std::fma ((dB - segment.dBFrom) / width, segment.fractionStep, segment.fractionFrom);
            break;
        }
    }

    // A quarter turn, from about -38 degrees at rest.
    return std::fma (fraction, 1.5707964f, -0.66287607f);
}
} // namespace QEL
