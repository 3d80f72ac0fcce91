-- A hand turn on the unit recorded as automation in Ardour's Lua session tool
-- (ardour7-lua), run by tests/daw/ardour-test.sh ... touch, with the unit
-- simulator reachable at VARDO_UNIT_CONTROL. Every line it prints starts
-- with "ardour-touch:".
--   ardour7-lua ardour-touch.lua VST2|VST3 SESSION_DIR
--
-- For each of Touch and Latch: the transport rolls with a control's lane in
-- that mode, the control is turned by hand on the unit in steps; once the
-- transport has stopped, the lane holds the move: points that follow the
-- turn and never fall back to the lane's earlier value partway through.
-- Then, with the lane in Play mode and the transport rolled again from the
-- start, the unit follows the recorded move: its knob commands follow the
-- lane's values.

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

for i, lane in ipairs (lanes) do
    local control = found[i]
    local turn = turnValues (lane)
    control:set_automation_state (ARDOUR.AutoState[lane.mode])

    -- Record: the transport rolls, the hand turns the knob, rests, lets go.
    if not roll () then fail ("%s: the transport did not roll", lane.mode) end
    ARDOUR.LuaAPI.usleep (300000)
    local t0 = now ()
    for _, v in ipairs (turn) do
        unit (string.format ("set %d %d 1", lane.unit, v))
        ARDOUR.LuaAPI.usleep (60000)
        if os.getenv ("VARDO_TOUCH_DEBUG") then say ("debug: set %d, Ardour shows %.1f", v, raw (control, control:get_value ())) end
    end
    local turned = now () - t0
    ARDOUR.LuaAPI.usleep (800000) -- the knob rests: its touch ends
    unit (string.format ("set %d %d 0", lane.unit, turn[#turn]))
    ARDOUR.LuaAPI.usleep (200000)
    stop ()

    -- The lane: the turn's values in order, never back to where it started.
    local points = lanePoints (control)
    local first, last = nil, nil
    for k, p in ipairs (points) do
        if math.abs (p.value - lane.from) > 0.5 then
            first = first or k
            last = k
        end
    end
    local fellBack, backwards, distinct = 0, 0, {}
    if first then
        for k = first, last do
            local v = points[k].value
            if math.abs (v - lane.from) <= 0.5 then fellBack = fellBack + 1 end
            if k > first and v < points[k - 1].value - 0.5 then backwards = backwards + 1 end
            distinct[math.floor (v + 0.5)] = true
        end
    end
    local followed = 0
    for _, v in ipairs (turn) do if distinct[v] then followed = followed + 1 end end
    say ("%s on %s (%s): a turn of %d steps over %.0f ms recorded as %d points: %s", lane.mode, lane.name, format,
         #turn, turned, #points, describePoints (points))
    if not first then
        fail ("%s: the lane holds nothing of the turn", lane.mode)
    else
        if fellBack > 0 or backwards > 0 then
            fail ("%s: the lane falls back %d time(s) to %d and goes backwards %d time(s) within the turn", lane.mode, fellBack, lane.from, backwards)
        end
        if followed < #turn // 2 then
            fail ("%s: the lane holds %d of the turn's %d values", lane.mode, followed, #turn)
        end
        if math.abs (points[last].value - turn[#turn]) > 0.5 then
            fail ("%s: the lane ends the turn at %.1f, not %d", lane.mode, points[last].value, turn[#turn])
        end
    end

    -- Play back: the unit, moved elsewhere by hand meanwhile, follows the lane.
    control:set_automation_state (ARDOUR.AutoState.Play)
    unit (string.format ("set %d %d", lane.unit, lane.from))
    unit ("knobs clear")
    if not roll () then fail ("%s: the transport did not roll for playback", lane.mode) end
    ARDOUR.LuaAPI.usleep (math.floor ((turned + 1500) * 1000))
    stop ()
    local commands = knobCommands (lane.unit)
    local rising, sentBack = 0, {}
    for k, v in ipairs (commands) do
        sentBack[#sentBack + 1] = string.format ("%.1f", v)
        if k > 1 and v > commands[k - 1] + 0.5 then rising = rising + 1 end
    end
    local unitNow = tonumber ((unit ("get " .. lane.unit)):match ("^OK (%S+)"))
    say ("%s playback: %d knob commands for %s: %s; the unit ends at %s", lane.mode, #commands, lane.name,
         table.concat (sentBack, " "), tostring (unitNow))
    if rising < 3 or not unitNow or math.abs (unitNow - turn[#turn]) > 0.5 then
        fail ("%s playback: the unit did not follow the lane (%d rising commands, ends at %s, the lane at %d)",
              lane.mode, rising, tostring (unitNow), turn[#turn])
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
