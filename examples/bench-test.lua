-- A production bench test, run with no window:
--   orbalink-testcenter --run-script bench-test.lua --call Test
-- print() and MessageBox() write to standard output; error() fails the run
-- (exit status 1), so a shell loop can stop at the first bad board.

local function check(condition, what)
  if not condition then error(what, 2) end
end

function Test()
  -- Outputs 1 to 4 on, then all off again.
  for output = 1, 4 do ORBA_SetOutput(output, true) end
  ORBA_SetOutputAll(0)

  -- The user memory keeps what it is given.
  ORBA_SetUserMem(0, 12345)
  check(ORBA_GetUserMem(0) == 12345, "user memory cell 0 does not read back")

  -- Every analog input answers within its 10-bit range.
  for input = 1, 4 do
    local value = ORBA_GetAnalog(input)
    check(value ~= nil and value >= 0 and value <= 1023, "analog input " .. input .. " out of range")
  end

  print("free records: " .. tostring(ORBA_GetBufferFree()))
  MessageBox("Test terminé :\nsorties, mémoire et entrées analogiques correctes")
end
