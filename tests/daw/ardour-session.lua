-- One format of the plug-in in Ardour's Lua session tool (ardour7-lua), run
-- by tests/daw/ardour-test.sh with the unit simulator reachable at
-- VARDO_UNIT_CONTROL. Every line it prints starts with "ardour-session:".
--   ardour7-lua ardour-session.lua VST2|VST3|LV2 SESSION_DIR
--
-- Instantiation: a session, a stereo track, the plug-in on it. Pass-through:
-- a stereo test signal comes out of it bit-exact. Sync: the
-- unit's positions reach Ardour's 13 controls, with no command sent to the
-- unit. Command: a control set through Ardour reaches the unit as a knob
-- command. Follow: a control turned by hand on the unit (override flag) is
-- followed in Ardour. Recall: the session saved and closed, the unit's
-- positions changed, the session reopened: the unit ends at the session's
-- positions and Ardour shows them (for LV2, the plug-in holds them: see
-- displayFollowsPlugin).

local format, sessionDir = arg[1], arg[2]
local sessionName = "vardo"
local failures = 0

local lab = dofile (os.getenv ("VARDO_DAW_DIR") .. "/ardour-lab.lua")
local function say (...) print ("ardour-session: " .. string.format (...)) end
local function fail (...) failures = failures + 1; say ("FAIL " .. string.format (...)) end
local now, unit, waitUntil = lab.now, lab.unit, lab.waitUntil

-- Host order of the controls (names as the host sees them) and the unit's own number for each.
local controls = {
    { name = "Low Boost", unit = 1, max = 255 }, { name = "Low Freq", unit = 3, max = 255 },
    { name = "High Freq", unit = 5, max = 255 }, { name = "Hi Boost", unit = 7, max = 255 },
    { name = "Output", unit = 9, max = 255 },    { name = "Threshold", unit = 2, max = 255 },
    { name = "Attack", unit = 4, max = 255 },    { name = "Release", unit = 6, max = 255 },
    { name = "Ratio", unit = 8, max = 255 },     { name = "Bypass", unit = 0, max = 1 },
    { name = "60 Hz", unit = 10, max = 1 },      { name = "120 Hz", unit = 11, max = 1 },
    { name = "Routing", unit = 12, max = 1 },
}
-- Distinctive positions: none at a default, no two knobs alike.
local firstPositions = { 17, 203, 64, 150, 99, 231, 42, 180, 128, 1, 1, 1, 1 }
local laterPositions = { 240, 12, 190, 33, 160, 75, 222, 5, 88, 0, 0, 0, 0 }

--------------------------------------------------------------------------------
local function unitValue (id)
    local value = unit ("get " .. id):match ("^OK (%S+)")
    return tonumber (value)
end

-- Every knob command the unit received: a list of { id, value } pairs.
local function unitCommands ()
    local pairsSeen = {}
    for query in unit ("knobs"):gmatch ("%d+:(%S+)") do
        local parts = {}
        for part in query:gmatch ("[^/]+") do parts[#parts + 1] = part end
        for i = 1, #parts - 1, 2 do
            pairsSeen[#pairsSeen + 1] = { tonumber (parts[i]), tonumber (parts[i + 1]) }
        end
    end
    return pairsSeen
end

local function setUnitPositions (positions, override)
    for i, c in ipairs (controls) do
        unit (string.format ("set %d %d%s", c.unit, positions[i], override and " 1" or ""))
    end
end

--------------------------------------------------------------------------------
-- Ardour's side: the plug-in's controls as Ardour holds them (what its
-- mixer strip and generic editor show), found by name.
local function findControls (proc)
    return lab.findControls (proc, controls, function (label) fail ("two controls named %s", label) end)
end

-- A control's value on the unit's scale (0..255, or 0/1 for a switch).
local function shown (control, c)
    local d = control:desc ()
    local fraction = (control:get_value () - d.lower) / (d.upper - d.lower)
    return fraction * c.max
end

local function setShown (control, c, value)
    local d = control:desc ()
    control:set_value (d.lower + value / c.max * (d.upper - d.lower), PBD.GroupControlDisposition.NoGroup)
end

-- Ardour 7 takes an LV2 plug-in's own parameter changes (patch:Set from the
-- plug-in) only for file paths: its controls never show what the unit sends
-- an LV2. There the checks read the plug-in's values from the state Ardour
-- saves (the plug-in's host chunk), and print what Ardour's controls show.
local displayFollowsPlugin = format ~= "LV2"

-- The framework's base64 text (MemoryBlock::toBase64Encoding): "<size>.<chars>",
-- six bits a character, least significant first.
local function decodeChunkText (text)
    local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    local size, chars = text:match ("^(%d+)%.(.*)$")
    if not size then return "" end
    local bytes, bits, count = {}, 0, 0
    for i = 1, #chars do
        bits = bits | ((alphabet:find (chars:sub (i, i), 1, true) - 1) << count)
        count = count + 6
        while count >= 8 do
            bytes[#bytes + 1] = string.char (bits & 0xff)
            bits, count = bits >> 8, count - 8
        end
    end
    return table.concat (bytes):sub (1, tonumber (size))
end

-- The LV2 plug-in's values, unit scale, host order, from a state Ardour saves now.
local function savedPluginValues ()
    Session:save_state ("", false, false, false, false, false)
    local list = io.popen ("ls -t '" .. sessionDir .. "'/plugins/*/state*/state.ttl 2>/dev/null")
    local newest = list:read ("l")
    list:close ()
    local values = {}
    if not newest then return values end
    local file = io.open (newest)
    local text = file:read ("a")
    file:close ()
    local chunk = decodeChunkText (text:match (':StateString>%s+"([^"]*)"') or "")
    local byUnit = {}
    for id, value in chunk:gmatch ('<PARAM id="(%w+)" value="([^"]*)"') do
        byUnit[tonumber (id:match ("%d+"))] = tonumber (value)
    end
    for i, c in ipairs (controls) do values[i] = byUnit[c.unit] end
    return values
end

-- The plug-in's values as far as the host lets the test see them.
local function current (found)
    if not displayFollowsPlugin then return savedPluginValues () end
    local values = {}
    for i, c in ipairs (controls) do values[i] = found[i] and shown (found[i], c) end
    return values
end

local function matches (values, positions)
    for i = 1, #controls do
        if not values[i] or math.abs (values[i] - positions[i]) > 0.5 then return false end
    end
    return true
end

local function describeValues (values)
    local parts = {}
    for i, c in ipairs (controls) do
        parts[#parts + 1] = string.format ("%s=%s", c.name, values[i] and string.format ("%.0f", values[i]) or "missing")
    end
    return table.concat (parts, " ")
end

local function seen ()
    return displayFollowsPlugin and "Ardour shows" or "the plug-in holds (its saved state)"
end

local function unitAtAll (positions)
    for i, c in ipairs (controls) do
        local value = unitValue (c.unit)
        if not value or math.abs (value - positions[i]) > 0.5 then return false end
    end
    return true
end

local function describe (found)
    local values = {}
    for i, c in ipairs (controls) do values[i] = found[i] and shown (found[i], c) end
    return describeValues (values)
end

-- For LV2, what Ardour's own controls show, beside what the checks read.
local function noteDisplay (step, found)
    if not displayFollowsPlugin then say ("%s: Ardour's controls show %s", step, describe (found)) end
end

local function describeUnit ()
    local parts = {}
    for _, c in ipairs (controls) do parts[#parts + 1] = string.format ("%d=%s", c.unit, tostring (unitValue (c.unit))) end
    return table.concat (parts, " ")
end

local function pluginInfo () return lab.pluginInfo (format) end

--------------------------------------------------------------------------------
setUnitPositions (firstPositions, false)
unit ("knobs clear")

-- Ardour's plug-in manager reads the scan's results once the engine runs.
local t0 = now ()
assert (create_session (sessionDir, sessionName, 48000), "no session")
local track = Session:new_audio_track (2, 2, nil, 1, "Vardo", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local info = pluginInfo ()
if not info then
    fail ("Ardour's plug-in list has no %s \"Vardo RC\" (scan)", format)
    error ("not found")
end
say ("found %s %s", format, info.unique_id)
local t1 = now ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, info.type, "")
if proc:isnil () then
    fail ("Ardour could not instantiate the plug-in")
    error ("no instance")
end
track:add_processor_by_index (proc, 0, nil, true)
local instantiated = now () - t1
say ("instantiation %.0f ms (session and track %.0f ms)", instantiated, t1 - t0)

-- Pass-through: a test signal written before the plug-in, checked after it.
local signal = ARDOUR.LuaAPI.new_luaproc (Session, "Vardo Test Signal")
local check = ARDOUR.LuaAPI.new_luaproc (Session, "Vardo Test Signal")
track:add_processor_by_index (signal, 0, nil, true)
track:add_processor_by_index (check, 2, nil, true)
ARDOUR.LuaAPI.set_processor_param (check, 0, 1)
local order = {}
for i = 0, 2 do order[#order + 1] = track:nth_plugin (i):display_name () end
local checked = check:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array ()

local found = findControls (proc)
local count = 0
for i = 1, #controls do if found[i] then count = count + 1 end end
if count ~= #controls then fail ("Ardour shows %d of the 13 controls: %s", count, describe (found)) end

-- Sync: the unit's positions, without a word to the unit.
t1 = now ()
if waitUntil (10000, function () return matches (current (found), firstPositions) end) then
    say ("sync %.0f ms: %s %s", now () - t1, seen (), describeValues (current (found)))
else
    fail ("sync: %s %s; the unit is at %s", seen (), describeValues (current (found)), describeUnit ())
end
noteDisplay ("sync", found)
local sent = unitCommands ()
if #sent > 0 then fail ("sync sent %d knob values to the unit (the first: %d/%s)", #sent, sent[1][1], sent[1][2]) end

if waitUntil (5000, function () return checked[1] >= 50 end) and checked[2] == 0 then
    say ("pass-through: %d blocks of a stereo test signal bit-exact through %s", checked[1], table.concat (order, " > "))
else
    fail ("pass-through: %d samples differ in %d blocks through %s", checked[2], checked[1], table.concat (order, " > "))
end

-- Command: Output (unit 9) set through Ardour.
t1 = now ()
if found[5] then setShown (found[5], controls[5], 77) end
local commanded = waitUntil (5000, function ()
    for _, p in ipairs (unitCommands ()) do
        if p[1] == 9 and math.abs (p[2] - 77) < 0.5 then return true end
    end
    return false
end)
if commanded and unitValue (9) == 77 then
    say ("command %.0f ms: Output 77 reached the unit as a knob command", now () - t1)
else
    fail ("command: Output set to 77 in Ardour; the unit is at %s and received %d knob values", tostring (unitValue (9)), #unitCommands ())
end

-- Follow: Low Freq (unit 3) turned by hand on the unit, override flag set.
t1 = now ()
unit ("set 3 211 1")
if waitUntil (5000, function () local v = current (found)[2]; return v and math.abs (v - 211) < 0.5 end) then
    say ("follow %.0f ms: Low Freq 211 turned on the unit; %s it", now () - t1, seen ())
else
    fail ("follow: Low Freq turned to 211 on the unit; %s %s", seen (), tostring (current (found)[2]))
end
noteDisplay ("follow", found)
-- The plug-in queues a followed override back to the unit by design; how
-- often it does so in a host is worth seeing (once, not once a datagram).
ARDOUR.LuaAPI.usleep (200000)
local echoed = 0
for _, p in ipairs (unitCommands ()) do
    if p[1] == 3 then echoed = echoed + 1 end
end
say ("follow: %d knob command(s) for Low Freq sent back to the unit", echoed)

-- Save and close; what the session holds is what Ardour shows now.
local saved = {}
local savedValues = current (found)
for i = 1, #controls do saved[i] = savedValues[i] and math.floor (savedValues[i] + 0.5) or firstPositions[i] end
Session:save_state ("", false, false, false, false, false)
found, proc, track, signal, check, checked = nil, nil, nil, nil, nil, nil
collectgarbage ()
close_session ()
say ("saved: %s", table.concat (saved, " "))

-- The unit moves on meanwhile (by hand, without override flags).
setUnitPositions (laterPositions, false)
unit ("knobs clear")

-- Recall: reopen; the unit ends at the session's positions and Ardour shows them.
t1 = now ()
assert (load_session (sessionDir, sessionName), "the session did not load")
local route = Session:route_by_name ("Vardo")
proc = nil
for i = 0, 2 do
    local candidate = route:nth_plugin (i)
    if not candidate:isnil () and candidate:to_insert ():plugin (0):name () == "Vardo RC" then proc = candidate end
end
if not proc then
    fail ("the reopened session has no plug-in on the track")
    error ("no plug-in")
end
found = findControls (proc)
local recalled = waitUntil (10000, function () return matches (current (found), saved) and unitAtAll (saved) end)
if recalled then
    say ("recall %.0f ms: the unit at the session's positions and %s them (%d knob values sent)", now () - t1, seen (), #unitCommands ())
else
    fail ("recall: session %s; %s %s; the unit is at %s (was moved to %s); %d knob values sent",
          table.concat (saved, " "), seen (), describeValues (current (found)), describeUnit (),
          table.concat (laterPositions, " "), #unitCommands ())
end
noteDisplay ("recall", found)

found, proc, route = nil, nil, nil
collectgarbage ()
close_session ()

if failures > 0 then
    say ("%d check(s) failed", failures)
    error ("failed")
end
say ("PASS %s", format)
