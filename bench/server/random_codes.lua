-- wrk: GET /barcode?param=CODE for random codes that the benchmark catalogue holds.
-- The catalogue has the codes 780000 followed by 7 * i (seven digits), i < products.
local products = tonumber(os.getenv("PRODUCTS") or "1000000")

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init(args)
  math.randomseed(seed or os.time())
end

request = function()
  local i = math.random(0, products - 1)
  return wrk.format("GET", "/barcode?param=780000" .. string.format("%07d", i * 7))
end
