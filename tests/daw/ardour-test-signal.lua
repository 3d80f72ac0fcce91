ardour {
	["type"]    = "dsp",
	name        = "Vardo Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Vardo RC tests",
	description = [[Before a plug-in, writes a stereo test signal; after it (Check on),
counts the samples that differ from what was written. Every block carries its
number in its first sample, so the check regenerates exactly that block.]]
}

-- Run by Ardour on its process thread; the session script reads the counts
-- from shared memory: [1] blocks checked, [2] samples that differ.

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Check", min = 0, max = 1, default = 0, toggled = true } }
end

function dsp_init (rate)
	self:shmem ():allocate (2)
	self:shmem ():clear ()
end

local scale = 8388608 -- 2^23: every value k / 2^23 with |k| <= 2^23 is exact in a 32-bit float
local block = 0

-- A full-scale pseudo-random value for (block, channel, sample), exact in a 32-bit float.
local function value (b, c, i)
	local x = (((b * 8192 + i) * 2 + c) * 2654435761) & 0xffffff
	return (x - scale) / scale
end

function dsp_run (ins, outs, n_samples)
	local counts = self:shmem ():to_int (0):array ()
	if CtrlPorts:array ()[1] < 0.5 then
		block = block + 1
		for c = 1, 2 do
			local a = outs[c]:array ()
			for i = 1, n_samples do a[i] = value (block, c, i) end
		end
		outs[1]:array ()[1] = block / scale
		return
	end

	for c = 1, 2 do
		if not ins[c]:sameinstance (outs[c]) then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end
	local first = ins[1]:array ()[1]
	if first == 0 then return end -- nothing written yet (the block before the signal starts)
	local b = math.floor (first * scale + 0.5)
	local differ = (b / scale == first) and 0 or 1
	for c = 1, 2 do
		local a = ins[c]:array ()
		for i = (c == 1) and 2 or 1, n_samples do
			if a[i] ~= value (b, c, i) then differ = differ + 1 end
		end
	end
	counts[1] = counts[1] + 1
	counts[2] = counts[2] + differ
end
