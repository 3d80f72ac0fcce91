-- A hand turn on the unit recorded as automation in Ardour's Lua session tool
-- (ardour7-lua), run by tests/daw/ardour-test.sh ... touch, with the unit
-- simulator reachable at VARDO_UNIT_CONTROL. Every line it prints starts
-- with "ardour-touch:".
--   ardour7-lua ardour-touch.lua VST2|VST3 SESSION_DIR
--
-- For each of Touch and Latch: the transport rolls with a control's lane in
-- that mode, the control is turned by hand on the unit in steps. Ardour
-- holds the touch all through the turn (it never plays its lane back to the
-- plug-in meanwhile), goes back to its lane once the knob has rested (Touch)
-- or stays (Latch), and the lane holds every value of the turn in order.
-- Then, with the lane in Play mode and the transport rolled again from the
-- start, the unit's knob commands are to follow the lane's values.
--
-- Without its window Ardour writes each touched value between guard points
-- at the lane's earlier value (a touch from its own Lua, without the
-- plug-in, does the same), spikes its playback mostly misses: the playback
-- check fails there. A VST3's own changes, delivered from the audio thread,
-- are not written to the lane at all. So the script is run by hand.

local format, sessionDir = arg[1], arg[2]
local failures = 0

local lab = dofile (os.getenv ("VARDO_DAW_DIR") .. "/ardour-lab.lua")
local function say (...) print ("ardour-touch: " .. string.format (...)) end
local function fail (...) failures = failures + 1; say ("FAIL " .. string.format (...)) end
local now, unit, waitUntil = lab.now, lab.unit, lab.waitUntil
local TRS = ARDOUR.TransportRequestSource.TRS_UI

-- The two lanes recorded, by host name and the unit's own number; where each starts.
local lanes = {
    { name = "Low Freq", unit = 3, mode = os.getenv ("VARDO_TOUCH_MODE") or "Touch", from = 20 },
    { name = "High Freq", unit = 5, mode = "Latch", from = 30 },
}
-- The hand turn: up from the lane's start in steps, one every 60 ms.
local function turnValues (lane)
    local values = {}
    for v = lane.from + 8, lane.from + 160, 8 do values[#values + 1] = v end
    return values
end

local function knobCommands (id)
    local seen = {}
    for query in unit ("knobs"):gmatch ("%d+:(%S+)") do
        local parts = {}
        for part in query:gmatch ("[^/]+") do parts[#parts + 1] = part end
        for i = 1, #parts - 1, 2 do
            if tonumber (parts[i]) == id then seen[#seen + 1] = tonumber (parts[i + 1]) end
        end
    end
    return seen
end

local function raw (control, value)
    local d = control:desc ()
    return (value - d.lower) / (d.upper - d.lower) * 255
end

local function lanePoints (control)
    local points = {}
    for e in control:alist ():events ():iter () do
        points[#points + 1] = { at = e.when:samples (), value = raw (control, e.value) }
    end
    return points
end

local function describePoints (points)
    local parts = {}
    for _, p in ipairs (points) do parts[#parts + 1] = string.format ("%d:%.1f", p.at, p.value) end
    return table.concat (parts, " ")
end

local function roll ()
    Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, TRS)
    waitUntil (3000, function () return Session:transport_sample () == 0 and not Session:transport_rolling () end)
    Session:request_roll (TRS)
    return waitUntil (3000, function () return Session:transport_rolling () and Session:transport_sample () > 0 end)
end

local function stop ()
    Session:request_stop (false, false, TRS)
    return waitUntil (3000, function () return not Session:transport_rolling () end)
end

--------------------------------------------------------------------------------
for id = 0, 12 do unit (string.format ("set %d 0", id)) end
for _, lane in ipairs (lanes) do unit (string.format ("set %d %d", lane.unit, lane.from)) end

assert (create_session (sessionDir, "touch", 48000), "no session")
local track = Session:new_audio_track (2, 2, nil, 1, "Vardo", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local info = lab.pluginInfo (format)
if not info then error ("Ardour's plug-in list has no " .. format .. " \"Vardo RC\"") end
local proc = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, info.type, "")
assert (not proc:isnil (), "no instance")
track:add_processor_by_index (proc, 0, nil, true)
local found = lab.findControls (proc, lanes)

local synced = waitUntil (10000, function ()
    for i, lane in ipairs (lanes) do
        if not found[i] or math.abs (raw (found[i], found[i]:get_value ()) - lane.from) > 0.5 then return false end
    end
    return true
end)
if not synced then fail ("the unit's positions never reached Ardour") end

-- The values other than the lane's earlier one, in order.
local function movedValues (values, from)
    local moved = {}
    for _, v in ipairs (values) do
        if math.abs (v - from) > 0.5 then moved[#moved + 1] = v end
    end
    return moved
end

local function isRisingTurn (values, turn)
    local onTurn = {}
    for _, v in ipairs (turn) do onTurn[v] = true end
    for k, v in ipairs (values) do
        if not onTurn[math.floor (v + 0.5)] or (k > 1 and v <= values[k - 1] + 0.5) then return false end
    end
    return true
end

for i, lane in ipairs (lanes) do
    local control = found[i]
    local turn = turnValues (lane)
    control:set_automation_state (ARDOUR.AutoState[lane.mode])

    -- Record: the transport rolls, the hand turns the knob, rests, lets go.
    if not roll () then fail ("%s: the transport did not roll", lane.mode) end
    ARDOUR.LuaAPI.usleep (300000)
    unit ("knobs clear")
    local t0 = now ()
    for _, v in ipairs (turn) do
        unit (string.format ("set %d %d 1", lane.unit, v))
        ARDOUR.LuaAPI.usleep (60000)
        if (os.getenv ("VARDO_TOUCH_DEBUG") or "") ~= "" then say ("debug: set %d, Ardour shows %.1f", v, raw (control, control:get_value ())) end
    end
    local turned = now () - t0
    -- Held all through the turn: Ardour never played its lane back meanwhile
    -- (the plug-in would have sent the lane's value to the unit).
    local duringTurn = knobCommands (lane.unit)
    ARDOUR.LuaAPI.usleep (800000) -- the knob rests: its touch ends
    local afterRest = knobCommands (lane.unit)
    unit (string.format ("set %d %d 0", lane.unit, turn[#turn]))
    ARDOUR.LuaAPI.usleep (200000)
    stop ()

    local backToLane = 0
    for _, v in ipairs (duringTurn) do
        if math.abs (v - lane.from) <= 0.5 then backToLane = backToLane + 1 end
    end
    if backToLane > 0 then
        fail ("%s: Ardour went back to its lane %d time(s) during the turn: the touch was let go", lane.mode, backToLane)
    end
    -- Once the knob rests, Touch goes back to the lane, Latch stays.
    local returned = false
    for k = #duringTurn + 1, #afterRest do
        if math.abs (afterRest[k] - lane.from) <= 0.5 then returned = true end
    end
    if returned ~= (lane.mode == "Touch") then
        fail ("%s: after the knob rested Ardour %s to its lane", lane.mode, returned and "went back" or "did not go back")
    end

    -- The lane: every value of the turn, in the turn's order.
    local points = lanePoints (control)
    local values = {}
    for _, p in ipairs (points) do values[#values + 1] = p.value end
    local moved = movedValues (values, lane.from)
    local guards = #points - #moved
    say ("%s on %s (%s): a turn of %d steps over %.0f ms recorded as %d points, %d of them the turn's, %d at the lane's earlier value: %s",
         lane.mode, lane.name, format, #turn, turned, #points, #moved, guards, describePoints (points))
    if #moved ~= #turn or not isRisingTurn (moved, turn) then
        fail ("%s: the lane does not hold the turn's %d values in order", lane.mode, #turn)
    end

    -- Play back: the unit, moved elsewhere by hand meanwhile, follows the lane.
    control:set_automation_state (ARDOUR.AutoState.Play)
    unit (string.format ("set %d %d", lane.unit, lane.from))
    unit ("knobs clear")
    if not roll () then fail ("%s: the transport did not roll for playback", lane.mode) end
    ARDOUR.LuaAPI.usleep (math.floor ((turned + 1500) * 1000))
    stop ()
    local commands = knobCommands (lane.unit)
    local sentBack = {}
    for _, v in ipairs (commands) do sentBack[#sentBack + 1] = string.format ("%.0f", v) end
    local followed = movedValues (commands, lane.from)
    say ("%s playback: %d knob commands for %s: %s", lane.mode, #commands, lane.name, table.concat (sentBack, " "))
    if #followed < 3 or not isRisingTurn (followed, turn) then
        fail ("%s playback: the unit's commands do not follow the lane's values (%d of the turn's, in order: %s)",
              lane.mode, #followed, tostring (isRisingTurn (followed, turn)))
    end
end

found, proc, track = nil, nil, nil
collectgarbage ()
close_session ()

if failures > 0 then
    say ("%d check(s) failed", failures)
    error ("failed")
end
say ("PASS %s", format)
