# What the server benchmarks share; sourced, not run:
#   source bench/server/common.sh

# A free TCP port on 127.0.0.1.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Waits up to 10 s for an HTTP answer on 127.0.0.1:PORT.
wait_port() { for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0; sleep 0.05; done; return 1; }

# Writes N products to FILE as a catalogue CSV, their codes in a scrambled
# order (7919 is prime to the count), as an ERP export would have them; the
# codes are those random_codes.lua asks for.
products_csv() {  # N FILE
  awk -v n="$1" 'BEGIN {
    print "barcode,description,label1,price1,label2,price2"
    for (i = 0; i < n; i++) {
      j = (i * 7919) % n
      printf "780000%07d,PRODUTO DE TESTE NUMERO %d,Varejo,\"%d,%02d\",Atacado,%d.%02d\r\n", j * 7, j, 10 + j % 90, j % 100, 9 + j % 90, j % 100
    }
  }' > "$2"
  ls -l "$2" | awk '{printf "csv: %.1f MB\n", $5 / 1e6}'
}

# The figures of a `wrk --latency` report in FILE, on one line:
# "requests/s p50(ms) p99(ms) non-2xx socket-errors".
wrk_summary() {  # FILE
  python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
def ms(v):
    n, unit = re.match(r"([\d.]+)(us|ms|s)", v).groups()
    return float(n) * {"us": 0.001, "ms": 1, "s": 1000}[unit]
rps = re.search(r"Requests/sec:\s+([\d.]+)", text).group(1)
p50 = ms(re.search(r"\s50%\s+(\S+)", text).group(1))
p99 = ms(re.search(r"\s99%\s+(\S+)", text).group(1))
bad = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
errors = re.search(r"Socket errors: (.*)", text)
print(rps, f"{p50:.3f}", f"{p99:.3f}", bad.group(1) if bad else 0, (errors.group(1) if errors else "none").replace(" ", "_"))
PY
}
