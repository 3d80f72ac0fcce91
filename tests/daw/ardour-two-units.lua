-- Two instances of the plug-in on two tracks, two units on the network, in
-- Ardour's Lua session tool (ardour7-lua), run by tests/daw/ardour-test.sh
-- in its two-unit form. Every line it prints starts with "ardour-session:".
--   ardour7-lua ardour-two-units.lua FORMAT SESSION_DIR
--
-- Fresh instances: each takes a unit of its own (the units' front panels
-- differ, so what each track shows says which unit it took). Session: each
-- track's controls set in Ardour reach its own unit. Swap: the session saved
-- and closed, the units come back with their addresses swapped (a new DHCP
-- lease each) and their panels moved; reopened, each unit ends at its own
-- instance's session positions and each track shows them.

local format, sessionDir = arg[1], arg[2]
local sessionName = "vardo2"
local swapCommand = os.getenv ("VARDO_SWAP_UNITS")
local failures = 0

local lab = dofile (os.getenv ("VARDO_DAW_DIR") .. "/ardour-lab.lua")
local function say (...) print ("ardour-session: " .. string.format (...)) end
local function fail (...) failures = failures + 1; say ("FAIL " .. string.format (...)) end
local now, unit, waitUntil = lab.now, lab.unit, lab.waitUntil

-- The knobs only (unit numbers 1..9, host names), enough to tell units and sessions apart.
local controls = {
    { name = "Low Boost", unit = 1 }, { name = "Low Freq", unit = 3 }, { name = "High Freq", unit = 5 },
    { name = "Hi Boost", unit = 7 },  { name = "Output", unit = 9 },   { name = "Threshold", unit = 2 },
    { name = "Attack", unit = 4 },    { name = "Release", unit = 6 },  { name = "Ratio", unit = 8 },
}
local serialA, serialB = "0123456789", "1111111111"
local panels = { [serialA] = { 11, 21, 31, 41, 51, 61, 71, 81, 91 }, [serialB] = { 12, 22, 32, 42, 52, 62, 72, 82, 92 } }
local moved = { 5, 6, 7, 8, 9, 10, 11, 12, 13 }
local sessions = { One = { 200, 190, 180, 170, 160, 150, 140, 130, 120 }, Two = { 100, 110, 120, 130, 140, 150, 160, 170, 180 } }

-- Where each serial is now, from the simulator's unit list.
local function addresses ()
    local at = {}
    for address, serial in unit ("units"):gmatch ("(%d+%.%d+%.%d+%.%d+),(%w+)") do at[serial] = address end
    return at
end

local function unitAt (serial, positions)
    local at = addresses ()[serial]
    if not at then return false end
    for i, c in ipairs (controls) do
        local value = tonumber ((unit ("@" .. at .. " get " .. c.unit)):match ("^OK (%S+)"))
        if not value or math.abs (value - positions[i]) > 0.5 then return false end
    end
    return true
end

local function setPanel (serial, positions)
    local at = addresses ()[serial]
    for i, c in ipairs (controls) do unit (string.format ("@%s set %d %d", at, c.unit, positions[i])) end
end

local function findControls (proc) return lab.findControls (proc, controls) end

local function shown (found)
    local values = {}
    for i = 1, #controls do
        local d = found[i] and found[i]:desc ()
        values[i] = found[i] and (found[i]:get_value () - d.lower) / (d.upper - d.lower) * 255
    end
    return values
end

local function matches (values, positions)
    for i = 1, #controls do
        if not values[i] or math.abs (values[i] - positions[i]) > 0.5 then return false end
    end
    return true
end

local function text (values)
    local parts = {}
    for i = 1, #controls do parts[#parts + 1] = values[i] and string.format ("%.0f", values[i]) or "-" end
    return table.concat (parts, " ")
end

local function pluginInfo () return lab.pluginInfo (format) end

local function pluginOn (route)
    for i = 0, 3 do
        local candidate = route:nth_plugin (i)
        if not candidate:isnil () and candidate:to_insert ():plugin (0):name () == "Vardo RC" then return candidate end
    end
end

--------------------------------------------------------------------------------
setPanel (serialA, panels[serialA])
setPanel (serialB, panels[serialB])

assert (create_session (sessionDir, sessionName, 48000), "no session")
local info = pluginInfo ()
if not info then
    fail ("Ardour's plug-in list has no %s \"Vardo RC\" (scan)", format)
    error ("not found")
end

local found, unitOf = {}, {}
for _, name in ipairs ({ "One", "Two" }) do
    local track = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
    local proc = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, info.type, "")
    assert (not proc:isnil (), "no instance")
    track:add_processor_by_index (proc, 0, nil, true)
    found[name] = findControls (proc)
end

-- Fresh instances: each shows the panel of the unit it took, and they differ.
local t1 = now ()
local synced = waitUntil (10000, function ()
    for _, name in ipairs ({ "One", "Two" }) do
        local values = shown (found[name])
        unitOf[name] = matches (values, panels[serialA]) and serialA or matches (values, panels[serialB]) and serialB or nil
        if not unitOf[name] then return false end
    end
    return unitOf.One ~= unitOf.Two
end)
if synced then
    say ("fresh %.0f ms: track One took unit %s, track Two unit %s", now () - t1, unitOf.One, unitOf.Two)
else
    fail ("fresh: One shows %s, Two shows %s (unit A's panel %s, B's %s)", text (shown (found.One)), text (shown (found.Two)),
          text (panels[serialA]), text (panels[serialB]))
    error ("failed")
end

-- Session: each track's controls reach its own unit.
for _, name in ipairs ({ "One", "Two" }) do
    for i = 1, #controls do
        local d = found[name][i]:desc ()
        found[name][i]:set_value (d.lower + sessions[name][i] / 255 * (d.upper - d.lower), PBD.GroupControlDisposition.NoGroup)
    end
end
if waitUntil (5000, function () return unitAt (unitOf.One, sessions.One) and unitAt (unitOf.Two, sessions.Two) end) then
    say ("session: each unit at its own track's positions")
else
    fail ("session: the units did not take their tracks' positions")
end

Session:save_state ("", false, false, false, false, false)
found = {}
collectgarbage ()
close_session ()

-- A new lease each: the units swap addresses, and their panels move meanwhile.
local before = addresses ()
os.execute (swapCommand)
local after = addresses ()
say ("units moved: %s %s -> %s, %s %s -> %s", serialA, tostring (before[serialA]), tostring (after[serialA]), serialB,
     tostring (before[serialB]), tostring (after[serialB]))
setPanel (serialA, moved)
setPanel (serialB, moved)

-- Reopened: each unit at its own instance's positions, each track showing them.
t1 = now ()
assert (load_session (sessionDir, sessionName), "the session did not load")
for _, name in ipairs ({ "One", "Two" }) do found[name] = findControls (pluginOn (Session:route_by_name (name))) end
local recalled = waitUntil (15000, function ()
    return unitAt (unitOf.One, sessions.One) and unitAt (unitOf.Two, sessions.Two)
           and matches (shown (found.One), sessions.One) and matches (shown (found.Two), sessions.Two)
end)
if recalled then
    say ("swapped addresses, reopened %.0f ms: each unit at its own track's session positions", now () - t1)
else
    fail ("reopen: One shows %s, Two %s; unit %s at One's %s: %s, unit %s at Two's: %s", text (shown (found.One)),
          text (shown (found.Two)), unitOf.One, text (sessions.One), tostring (unitAt (unitOf.One, sessions.One)), unitOf.Two,
          tostring (unitAt (unitOf.Two, sessions.Two)))
end

found = nil
collectgarbage ()
close_session ()

if failures > 0 then
    say ("%d check(s) failed", failures)
    error ("failed")
end
say ("PASS two units %s", format)
