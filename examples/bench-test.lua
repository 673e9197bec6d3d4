-- A production bench test, run with no window:
--   orbalink-testcenter --run-script bench-test.lua --call Test [-- STATION]
-- print() and MessageBox() write to standard output. The run fails (exit
-- status 1) on error(), when Test returns false, and when a board function
-- reports a failure, so that a shell loop can stop at the first bad board.
-- The bench's loopback plug wires outputs 1-16 to inputs 17-32.

local function check(condition, what)
  if not condition then error(what, 2) end
end

-- The output as seen through the loopback plug.
local function outputReadBack(output)
  return ORBA_GetInput(output + 16)
end

function Test(station)
  -- Outputs 1 to 4 on, then off again, each read back on its input.
  for _, state in ipairs({true, false}) do
    for output = 1, 4 do
      ORBA_SetOutput(output, state)
      check(outputReadBack(output) == (state and 1 or 0), "output " .. output .. " does not read back")
    end
  end

  -- The user memory keeps what it is given.
  ORBA_SetUserMem(0, 12345)
  check(ORBA_GetUserMem(0) == 12345, "user memory cell 0 does not read back")

  -- Every analog input answers within its 10-bit range.
  for input = 1, 4 do
    local value = ORBA_GetAnalog(input)
    check(value ~= nil and value >= 0 and value <= 1023, "analog input " .. input .. " out of range")
  end

  print("free records: " .. tostring(ORBA_GetBufferFree()))
  MessageBox("Test terminé" .. (station and " (" .. station .. ")" or "") ..
             " :\nsorties, mémoire et entrées analogiques correctes")
end
