-- What the Ardour session scripts share: the unit's control channel, waiting,
-- finding the plug-in and its controls. Loaded by ardour-session.lua and
-- ardour-two-units.lua with dofile (VARDO_DAW_DIR names this folder).
local lab = {}

function lab.now () return ARDOUR.LuaAPI.monotonic_time () / 1000.0 end -- ms

-- The unit's control channel (VARDO_UNIT_CONTROL): one connection per command, one reply line.
function lab.unit (command)
    local host, port = os.getenv ("VARDO_UNIT_CONTROL"):match ("^(.*):(%d+)$")
    local shell = "bash -c 'exec 3<>/dev/tcp/" .. host .. "/" .. port
                  .. " && printf \"%s\\n\" \"$0\" >&3 && IFS= read -r -t 5 reply <&3 && printf \"%s\" \"$reply\"' '"
                  .. command .. "'"
    local pipe = io.popen (shell)
    local reply = pipe:read ("a")
    pipe:close ()
    return reply
end

function lab.waitUntil (timeoutMs, test)
    local deadline = lab.now () + timeoutMs
    repeat
        if test () then return true end
        ARDOUR.LuaAPI.usleep (20000)
    until lab.now () > deadline
    return test ()
end

-- Ardour's entry for the plug-in in this format, after its scan.
function lab.pluginInfo (format)
    local wanted = ({ VST2 = ARDOUR.PluginType.LXVST, VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 })[format]
    for info in ARDOUR.LuaAPI.list_plugins ():iter () do
        if info.name == "Vardo RC" and info.type == wanted then return info end
    end
end

-- The plug-in's controls as Ardour holds them, by their place in `controls`
-- (entries with a `name`); onDuplicate (label) is told of a name seen twice.
function lab.findControls (proc, controls, onDuplicate)
    local found = {}
    local automatable = proc:to_automatable ()
    for param in automatable:all_automatable_params ():iter () do
        local control = automatable:automation_control (param, false)
        if not control:isnil () then
            local label = control:desc ().label
            for i, c in ipairs (controls) do
                if label == c.name then
                    if found[i] and onDuplicate then onDuplicate (label) end
                    found[i] = control
                end
            end
        end
    end
    return found
end

return lab
