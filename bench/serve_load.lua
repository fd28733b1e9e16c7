-- serve_load.lua - wrk's side of bench/serve_load.py: a mix of requests
-- taken in turn from a manifest, every answer checked against the answers
-- expected for it, the statuses counted per thread and summed at the end.
--
-- The manifest (KORAVEL_LOAD_MANIFEST) has one request per line:
--   METHOD <tab> PATH <tab> CONTENT-TYPE <tab> BODY FILE <tab> EXPECTED FILE
-- ("-" for none). An expected file holds the exact answer; for audio it
-- holds the expected size, the answer is then a WAV of about that size.

local function slurp(path)
  if path == "-" then return nil end
  local f = assert(io.open(path, "rb"))
  local data = f:read("*a")
  f:close()
  return data
end

local requests, expected, audio = {}, {}, {}
local threads = {}

local function load()
  for line in io.lines(os.getenv("KORAVEL_LOAD_MANIFEST")) do
    local method, path, ctype, body, want = line:match("^(%S+)\t(%S+)\t(%S+)\t(%S+)\t(%S+)$")
    local headers = {}
    if ctype ~= "-" then headers["Content-Type"] = ctype end
    requests[#requests + 1] = wrk.format(method, path, headers, slurp(body))
    local answer = slurp(want)
    if answer then
      if ctype:find("audio") or path:find("speech") then
        audio[tonumber(answer)] = true
      else
        expected[answer] = true
      end
    end
  end
end

function setup(thread)
  thread:set("id", #threads)
  threads[#threads + 1] = thread
end

function init(args)
  load()
  counter = id
  statuses = {}
  wrong = 0
  wrongSample = ""
end

function request()
  counter = counter + 1
  return requests[counter % #requests + 1]
end

local function near(size)
  for want in pairs(audio) do
    if math.abs(size - want) < 4000 then return true end
  end
  return false
end

function response(status, headers, body)
  statuses[status] = (statuses[status] or 0) + 1
  if status ~= 200 then return end
  local ctype = headers["Content-Type"] or ""
  if ctype:find("audio/wav") then
    if body:sub(1, 4) ~= "RIFF" or not near(#body) then wrong = wrong + 1 end
  elseif ctype:find("ndjson") or body:find('"sentences"') then
    if not expected[body] then
      wrong = wrong + 1
      if wrongSample == "" then wrongSample = body:sub(1, 300) end
    end
  end
end

function done(summary, latency, requests_)
  local total = {}
  local wrongAll, sample = 0, ""
  for _, thread in ipairs(threads) do
    for status, n in pairs(thread:get("statuses")) do total[status] = (total[status] or 0) + n end
    wrongAll = wrongAll + thread:get("wrong")
    if sample == "" then sample = thread:get("wrongSample") end
  end
  local parts = {}
  for status, n in pairs(total) do parts[#parts + 1] = string.format('"%d": %d', status, n) end
  io.write(string.format(
    'RESULT {"requests": %d, "seconds": %.3f, "p50_ms": %.3f, "p99_ms": %.3f, "max_ms": %.3f, ' ..
    '"socket_errors": %d, "timeouts": %d, "statuses": {%s}, "wrong": %d}\n',
    summary.requests, summary.duration / 1e6, latency:percentile(50) / 1e3, latency:percentile(99) / 1e3,
    latency.max / 1e3, summary.errors.connect + summary.errors.read + summary.errors.write,
    summary.errors.timeout, table.concat(parts, ", "), wrongAll))
  if sample ~= "" then io.write("WRONG " .. sample .. "\n") end
end
