/*
 * Keeps an undo history and an A/B comparison for the controls in a parameter state. A snapshot
 * holds the live parameter values, the other setting and whether B is active; the other setting
 * and the active letter sit as properties of an AB_COMPARE child of the state tree. Gestures,
 * switch presses, A/B actions and paste record steps as before/after snapshots, and `position`
 * counts the steps currently applied. Undo and redo apply only what a step itself changed, writing
 * the tree first and then sending all parameter moves in one setControls call. Every change to the
 * history sends a change message.
 */
#include "EditSession.h"

#include <qel_debug/qel_debug.h>
#include <qel_ids/qel_ids.h>

namespace QEL
{
namespace
{
const juce::Identifier activeProperty ("active");
// Per-control property names in the AB_COMPARE node: control 3 is stored as "c3".
juce::Identifier valueProperty (int control) { return juce::Identifier ("c" + juce::String (control)); }
constexpr const char* textHeading = "Vardo RC settings";
} // namespace

EditSession::EditSession (juce::AudioProcessorValueTreeState& stateToUse,
                          std::function<juce::String (int)> parameterIdOfToUse,
                          std::function<juce::String (int)> nameOfToUse,
                          std::function<void (const std::vector<std::pair<int, float>>&)> setControlsToUse)
    : state (stateToUse),
      parameterIdOf (std::move (parameterIdOfToUse)),
      nameOf (std::move (nameOfToUse)),
      setControls (std::move (setControlsToUse))
{
}

//==============================================================================
EditSession::Values EditSession::liveValues() const
{
    // A control whose parameter is missing stays at 0.
    Values values {};
    for (int c = 0; c < numControls; ++c)
        if (auto* p = state.getParameter (parameterIdOf (c)))
            values[(size_t) c] = p->convertFrom0to1 (p->getValue());
    return values;
}

juce::ValueTree EditSession::abNode() const
{
    return state.state.getChildWithName (IDs::AB_COMPARE);
}

EditSession::Snapshot EditSession::snapshot() const
{
    Snapshot s;
    s.live = liveValues();
    const auto node = abNode();
    // Anything other than "B", a missing node included, counts as A being active.
    s.bActive = node.isValid() && node[activeProperty].toString() == "B";
    // A control with no stored value mirrors the live one, so without the node both settings are
    // equal.
    for (int c = 0; c < numControls; ++c)
        s.other[(size_t) c] = node.isValid() && node.hasProperty (valueProperty (c)) ? (float) (double) node[valueProperty (c)]
                                                                                      : s.live[(size_t) c];
    return s;
}

void EditSession::writeAB (const Values& other, bool bActive)
{
    // Created on first write; the null undo manager keeps the tree out of any undo but this
    // class's own steps.
    auto node = state.state.getOrCreateChildWithName (IDs::AB_COMPARE, nullptr);
    node.setProperty (activeProperty, bActive ? "B" : "A", nullptr);
    for (int c = 0; c < numControls; ++c)
        node.setProperty (valueProperty (c), other[(size_t) c], nullptr);
}

void EditSession::apply (const Snapshot& target)
{
    QEL_ASSERT_MESSAGE_THREAD;
    writeAB (target.other, target.bActive);

    // Only what differs moves, all of it in one request to the unit.
    const auto now = liveValues();
    // Only controls whose live value differs from the target are sent: if only control 3 differs,
    // the one request holds just (3, value), and with no differences setControls is not called.
    std::vector<std::pair<int, float>> moves;
    for (int c = 0; c < numControls; ++c)
        if (now[(size_t) c] != target.live[(size_t) c])
            moves.emplace_back (c, target.live[(size_t) c]);
    if (! moves.empty())
        setControls (moves);
}

void EditSession::push (const juce::String& name, const Snapshot& before, const Snapshot& after, bool mergeable)
{
    // An edit that changes nothing leaves no step.
    if (before == after)
        return;

    const auto now = juce::Time::getMillisecondCounter();

    // A held key, or keys tapped in a run, on one knob: one step.
    if (mergeable && position == (int) steps.size() && position > 0)
    {
        // Merges only while nothing is undone, into a mergeable step of the same name updated less
        // than keyRunMs ago; the step keeps its first `before`, and the refreshed time lets a run
        // keep extending it. Unsigned subtraction keeps the age right across a counter wrap.
        auto& last = steps.back();
        if (last.mergeable && last.name == name && now - last.madeMs < (juce::uint32) keyRunMs)
        {
            last.after = after;
            last.madeMs = now;
            changed();
            return;
        }
    }

    // A new step drops what was undone.
    steps.erase (steps.begin() + position, steps.end());
    steps.push_back ({ name, before, after, mergeable, now });
    // Beyond maxSteps the oldest steps go, and position then points past the newest.
    while ((int) steps.size() > maxSteps)
        steps.pop_front();
    position = (int) steps.size();
    changed();
}

void EditSession::changed()
{
    sendChangeMessage();
}

//==============================================================================
void EditSession::beginGesture (const juce::String& name)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // Nested gestures count depth; only the outermost one sets the name and the before snapshot.
    if (gestureDepth++ == 0)
    {
        gestureName = name;
        gestureBefore = snapshot();
    }
}

void EditSession::endGesture (bool keyTurn)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // An end without a begin is ignored, and only the end that closes the outermost gesture
    // records a step.
    if (gestureDepth == 0 || --gestureDepth > 0)
        return;
    push (gestureName, gestureBefore, snapshot(), keyTurn);
}

void EditSession::switchPressed (int control, bool nowOn)
{
    QEL_ASSERT_MESSAGE_THREAD;
    if (! juce::isPositiveAndBelow (control, numControls))
        return;
    // The step records the switch going fully from off to on (or on to off), whatever value the
    // parameter held beforehand.
    auto before = snapshot();
    auto after = before;
    before.live[(size_t) control] = nowOn ? 0.0f : 1.0f;
    after.live[(size_t) control] = nowOn ? 1.0f : 0.0f;
    push (nameOf (control), before, after, false);
}

void EditSession::perform (const juce::String& name, const std::function<void()>& change)
{
    beginGesture (name);
    change();
    endGesture();
}

EditSession::Snapshot EditSession::stepTarget (const Step& step, bool backwards) const
{
    // Only what the step itself changed goes back (or forth): what the host
    // or the unit changed since stays.
    const auto& from = backwards ? step.after : step.before;
    const auto& to = backwards ? step.before : step.after;
    // Starts from the current state: if a step moved control 2 from 10 to 20 and the host later
    // moved control 5, undoing sets control 2 back to 10 and leaves control 5 where it is.
    auto target = snapshot();
    for (int c = 0; c < numControls; ++c)
    {
        if (from.live[(size_t) c] != to.live[(size_t) c])
            target.live[(size_t) c] = to.live[(size_t) c];
        if (from.other[(size_t) c] != to.other[(size_t) c])
            target.other[(size_t) c] = to.other[(size_t) c];
    }
    if (from.bActive != to.bActive)
        target.bActive = to.bActive;
    return target;
}

bool EditSession::undo()
{
    QEL_ASSERT_MESSAGE_THREAD;
    if (! canUndo())
        return false;
    // Undo steps back first, so it indexes the step being undone; redo applies the step at
    // position and then moves past it.
    --position;
    apply (stepTarget (steps[(size_t) position], true));
    changed();
    return true;
}

bool EditSession::redo()
{
    QEL_ASSERT_MESSAGE_THREAD;
    if (! canRedo())
        return false;
    apply (stepTarget (steps[(size_t) position], false));
    ++position;
    changed();
    return true;
}

//==============================================================================
bool EditSession::isBActive() const
{
    return snapshot().bActive;
}

EditSession::Values EditSession::getSetting (bool b) const
{
    const auto s = snapshot();
    // The live values are the active setting's: asking for B while A is active returns the other
    // values.
    return s.bActive == b ? s.live : s.other;
}

void EditSession::switchAB()
{
    QEL_ASSERT_MESSAGE_THREAD;
    const auto before = snapshot();
    Snapshot after;
    // Swaps the settings, so the waiting one becomes live and moves the parameters.
    after.live = before.other;
    after.other = before.live;
    after.bActive = ! before.bActive;
    apply (after);
    push (after.bActive ? "Switch to B" : "Switch to A", before, after, false);
    // The active setting changes even where both are equal.
    if (before.live == before.other)
        changed();
}

void EditSession::copyAToB()
{
    QEL_ASSERT_MESSAGE_THREAD;
    const auto before = snapshot();
    auto after = before;
    // A is whichever setting is not active: with B active, A is the other setting.
    if (before.bActive)
        after.live = before.other; // B, active, takes A
    else
        after.other = before.live; // B, waiting, takes A
    apply (after);
    push ("Copy A to B", before, after, false);
}

void EditSession::copyBToA()
{
    QEL_ASSERT_MESSAGE_THREAD;
    const auto before = snapshot();
    auto after = before;
    if (before.bActive)
        after.other = before.live;
    else
        after.live = before.other;
    apply (after);
    push ("Copy B to A", before, after, false);
}

//==============================================================================
juce::String EditSession::toText() const
{
    const auto values = liveValues();
    juce::String text (textHeading);
    text << "\n";
    // In the panel's reading order: the knobs, then the switches.
    for (int c = 1; c <= 9; ++c)
        text << nameOf (c) << ": " << juce::String (values[(size_t) c], 2) << "\n";
    // Knobs print with two decimals, and switches print On at 0.5 and above, Off below.
    for (int c : { 0, 10, 11, 12 })
        text << nameOf (c) << ": " << (values[(size_t) c] >= 0.5f ? "On" : "Off") << "\n";
    return text;
}

juce::Result EditSession::parseText (const juce::String& text, Values& values) const
{
    // Rejects oversized text before splitting it into lines.
    if (text.length() > 4096)
        return juce::Result::fail ("The clipboard holds no Vardo RC settings (the text is too long).");

    // Trimming and dropping empty lines tolerates indentation and blank lines; the first remaining
    // line must equal the heading exactly.
    auto lines = juce::StringArray::fromLines (text.trim());
    lines.trim();
    lines.removeEmptyStrings();
    if (lines.isEmpty() || lines[0] != textHeading)
        return juce::Result::fail ("The clipboard holds no Vardo RC settings.");

    std::array<bool, numControls> seen {};
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
        int control = -1;
        // Names must match exactly, case included.
        for (int c = 0; c < numControls; ++c)
            if (nameOf (c) == name)
                control = c;
        // A line without a colon is rejected even when its whole text is a control name.
        if (control < 0 || ! line.containsChar (':'))
            return juce::Result::fail ("The clipboard's settings name no control \"" + name.substring (0, 40) + "\".");

        if (isSwitch (control))
        {
            if (value != "On" && value != "Off")
                return juce::Result::fail (name + " must be On or Off, not \"" + value.substring (0, 40) + "\".");
            values[(size_t) control] = value == "On" ? 1.0f : 0.0f;
        }
        else
        {
            const auto number = value.getDoubleValue();
            // Only digits and dots are allowed, so "-1" and "1e2" are rejected; the value must lie
            // from 0 to 255.
            if (! value.containsOnly ("0123456789.") || value.isEmpty() || number < 0.0 || number > 255.0)
                return juce::Result::fail (name + " must be a number from 0 to 255, not \"" + value.substring (0, 40) + "\".");
            values[(size_t) control] = (float) number;
        }
        // A control named twice takes its later line.
        seen[(size_t) control] = true;
    }

    // Every control must appear, so a partial paste changes nothing.
    for (int c = 0; c < numControls; ++c)
        if (! seen[(size_t) c])
            return juce::Result::fail ("The clipboard's settings lack " + nameOf (c) + ".");
    return juce::Result::ok();
}

juce::Result EditSession::paste (const juce::String& text)
{
    QEL_ASSERT_MESSAGE_THREAD;
    Values values {};
    // On failure nothing is applied or recorded.
    const auto parsed = parseText (text, values);
    if (parsed.failed())
        return parsed;

    const auto before = snapshot();
    auto after = before;
    after.live = values;
    apply (after);
    // The parameters round to their own steps: the step keeps what they hold.
    after.live = liveValues();
    push ("Paste", before, after, false);
    return juce::Result::ok();
}

//==============================================================================
void EditSession::restored()
{
    QEL_ASSERT_MESSAGE_THREAD;
    // A restore starts a fresh history; resetting the depth means an open gesture's end records no
    // step.
    steps.clear();
    position = 0;
    gestureDepth = 0;
    // Saved before there was A/B: both settings are the restored one.
    if (! abNode().isValid())
        writeAB (liveValues(), false);
    changed();
}
} // namespace QEL
