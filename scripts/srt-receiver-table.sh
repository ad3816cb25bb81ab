#!/usr/bin/env bash
# Real receivers of an SRT caller output that go away and come back: how long
# after a receiver is back the output is connected to it again and it has its
# first picture. Not run by the tests (it takes many minutes and needs ffmpeg
# and srt-live-transmit).
#
# Each round: the receiver (a listener) has been receiving for RECEIVE_MS; it
# is ended with the signal of its row (SIGKILL: it vanishes without a word;
# SIGTERM: it closes its connection), stays away for the row's time, and a
# new one is started on the same port. Its return is the moment its port is
# bound (read from the kernel's table); "connected" is the sender's next
# connection after that (from the harness's log; "-" against the program),
# "picture" the first picture the new receiver has (srt-live-transmit: its
# first bytes of MPEG-TS; ffmpeg: its first decoded frame), in seconds from
# its return, or "none" within 30 s. The output must call again within 2 s.
#
# usage: scripts/srt-receiver-table.sh [-n ROUNDS] [-p PORT] [-l LATENCY_MS]
#            [-H HARNESS | -c] [-t TOOLS] [-s SIGNALS] [-g GONE_SECONDS]
#   -n  rounds per row (10)
#   -p  UDP port (19877)
#   -l  the output's SRT latency in ms (120)
#   -H  the sender harness (default build/test/tests/misolib/srt-sender-harness;
#       build it with `ninja -C build/test srt-sender-harness`)
#   -c  no harness: the running program has a caller output to 127.0.0.1:PORT
#   -t  receivers: "slt ffmpeg" (srt-live-transmit, the ffmpeg tool)
#   -s  signals: "KILL TERM"
#   -g  how long each receiver stays away, in seconds: "0.5 1 3 8"
#   -r  how long a receiver receives before it is ended, in ms (1500)
set -u

rounds=10 port=19877 latency=120 harness="" program=0 tools="slt ffmpeg" signals="KILL TERM" gones="0.5 1 3 8"
receiveMs=1500
here=$(cd "$(dirname "$0")/.." && pwd)
while getopts "n:p:l:H:ct:s:g:r:" opt; do
    case $opt in
    n) rounds=$OPTARG ;;
    p) port=$OPTARG ;;
    l) latency=$OPTARG ;;
    H) harness=$OPTARG ;;
    c) program=1 ;;
    t) tools=$OPTARG ;;
    s) signals=$OPTARG ;;
    g) gones=$OPTARG ;;
    r) receiveMs=$OPTARG ;;
    *) sed -n '2,30p' "$0" && exit 2 ;;
    esac
done
[ -z "$harness" ] && harness="$here/build/test/tests/misolib/srt-sender-harness"
for tool in ffmpeg srt-live-transmit; do
    command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
harnessPid="" receiverPid=""
cleanup() {
    [ -n "$receiverPid" ] && kill -KILL "$receiverPid" 2>/dev/null && wait "$receiverPid" 2>/dev/null
    [ -n "$harnessPid" ] && kill -INT "$harnessPid" 2>/dev/null && wait "$harnessPid" 2>/dev/null
    [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s%3N; }
seconds() { # from to
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1000 }'
}

# True once something listens on UDP `port`, from the kernel's table.
portBound() {
    local hex
    hex=$(printf ':%04X' "$port")
    awk -v p="$hex" 'NR > 1 && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
        /proc/net/udp /proc/net/udp6 2>/dev/null
}

# Starts a receiver of `tool` writing into `out`; sets receiverPid.
startReceiver() { # tool out
    local url="srt://0.0.0.0:$port?mode=listener&latency=$((latency * 1000))"
    if [ "$1" = ffmpeg ]; then
        ffmpeg -v error -nostdin -probesize 32 -analyzeduration 0 -i "$url" -f framecrc - >"$2" 2>"$2.err" </dev/null &
    else
        srt-live-transmit -q "srt://:$port?mode=listener&latency=$latency" file://con >"$2" 2>"$2.err" </dev/null &
    fi
    receiverPid=$!
}

# Whether the receiver writing `out` has had its first picture.
hasPicture() { # tool out
    if [ "$1" = ffmpeg ]; then
        grep -q -v '^#' "$2" 2>/dev/null
    else
        [ -s "$2" ]
    fi
}

# The first connection of the sender after `since` (ms), from its log.
connectedAfter() { # since
    awk -v t="$1" '$2 == "connected" && $1 >= t { print $1; exit }' "$work/harness.log"
}

if [ "$program" = 0 ]; then
    [ -x "$harness" ] || { echo "no harness at $harness (see -H)" >&2; exit 2; }
    "$harness" call 127.0.0.1 "$port" "$latency" >"$work/harness.log" 2>"$work/harness.err" &
    harnessPid=$!
fi

# One round from a receiver that is receiving; sets `connected` and `picture`.
# (Not in a subshell: the receivers are this shell's children.)
oneRound() { # tool signal gone
    local tool=$1 signal=$2 gone=$3 out back t c
    connected="" picture=""
    sleep "$(seconds 0 "$receiveMs")"
    kill -"$signal" "$receiverPid" 2>/dev/null
    wait "$receiverPid" 2>/dev/null
    receiverPid=""
    while portBound; do sleep 0.01; done
    sleep "$gone"
    out="$work/receiver.$(now)"
    startReceiver "$tool" "$out"
    until portBound; do sleep 0.005; done
    back=$(now)
    while [ -z "$picture" ] || { [ -z "$connected" ] && [ "$program" = 0 ]; }; do
        t=$(now)
        [ $((t - back)) -gt 30000 ] && break
        if [ -z "$connected" ] && [ "$program" = 0 ]; then
            c=$(connectedAfter "$back")
            [ -n "$c" ] && connected=$(seconds "$back" "$c")
        fi
        [ -z "$picture" ] && hasPicture "$tool" "$out" && picture=$(seconds "$back" "$t")
        sleep 0.01
    done
    [ "$program" = 1 ] && connected="-"
    connected=${connected:-none} picture=${picture:-none}
}

echo "SRT caller output to 127.0.0.1:$port, latency $latency ms: each receiver must be called again within 2 s"
printf '\n%-7s %-6s %-5s  %-6s  %-8s %-8s  %-8s %s\n' receiver signal gone rounds "over 2 s" median worst "pictures (s after the return)"
for tool in $tools; do
    # The first receiver of the row, once it has its picture.
    out="$work/receiver.first"
    startReceiver "$tool" "$out"
    deadline=$(($(now) + 30000))
    until hasPicture "$tool" "$out" || [ "$(now)" -gt "$deadline" ]; do sleep 0.05; done
    hasPicture "$tool" "$out" || { echo "$tool: the first receiver never had a picture" >&2; exit 1; }
    for signal in $signals; do
        for gone in $gones; do
            results=()
            for round in $(seq 1 "$rounds"); do
                oneRound "$tool" "$signal" "$gone"
                results+=("$picture")
                echo "$tool $signal $gone $round connected=$connected picture=$picture" >>"$work/rounds.log"
            done
            printf '%s\n' "${results[@]}" | awk -v tool="$tool" -v sig="$signal" -v gone="$gone" '
                { v[NR] = $1; if ($1 == "none" || $1 + 0 > 2) late++; if ($1 != "none") { s[++n] = $1 + 0 } }
                END {
                    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
                    median = n ? (n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2) : "none"
                    worst = (late && n < NR) ? "none" : (n ? s[n] : "none")
                    line = ""; for (i = 1; i <= NR; i++) line = line " " v[i]
                    printf "%-7s %-6s %-5s  %-6d  %-8d %-8s  %-8s%s\n", tool, sig, gone, NR, late, median, worst, line
                }'
        done
    done
    kill -KILL "$receiverPid" 2>/dev/null
    wait "$receiverPid" 2>/dev/null
    receiverPid=""
done
[ -n "${KEEP:-}" ] && cat "$work/rounds.log"
