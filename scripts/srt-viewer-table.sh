#!/usr/bin/env bash
# Real viewers against an SRT listener output: how long after one viewer
# ends the next one is served. Not run by the tests (it takes minutes and
# needs ffmpeg and srt-live-transmit).
#
# Each run: viewer A calls and receives; after a random 0.5-3 s it is ended
# with SIGINT or SIGKILL (at random). Viewer B is
#   - "during": started while A is served, so it is refused and keeps
#     calling (srt-live-transmit's own auto-reconnect; ffmpeg, which has none
#     for SRT, restarted 0.3 s after each exit);
#   - "around": a plain viewer (no auto-reconnect) started at a random moment
#     from 1 s before to 1 s after A's end, restarted 0.3 s after each exit
#     (as someone pressing play again).
# Printed per run: the signal, B's time from A's end to the listener taking
# it ("taken", from the harness's log; "-" against the program) and to B's
# first received bytes ("received"; ffmpeg reads a little of the stream
# before it writes), in seconds, or "none" within 30 s. The listener must
# take B within its peer-idle time-out plus 2 s.
#
# usage: scripts/srt-viewer-table.sh [-n RUNS] [-p PORT] [-i PEER_IDLE_MS]
#            [-H HARNESS | -c] [-t TOOLS] [-w WAYS]
#   -n  runs per row (20)
#   -p  UDP port (19876)
#   -i  the listener's peer-idle time-out in ms (5000, the program's)
#   -H  the listener harness (default build/test/tests/misolib/srt-sender-harness;
#       build it with `ninja -C build/test srt-sender-harness`)
#   -c  no harness: the running program has a listener output on PORT
#   -t  viewers to try: "ffmpeg slt" (srt-live-transmit)
#   -w  ways of calling: "during around"
set -u

runs=20 port=19876 idle=5000 harness="" program=0 tools="ffmpeg slt" ways="during around"
here=$(cd "$(dirname "$0")/.." && pwd)
while getopts "n:p:i:H:ct:w:" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    p) port=$OPTARG ;;
    i) idle=$OPTARG ;;
    H) harness=$OPTARG ;;
    c) program=1 ;;
    t) tools=$OPTARG ;;
    w) ways=$OPTARG ;;
    *) sed -n '2,32p' "$0" && exit 2 ;;
    esac
done
[ -z "$harness" ] && harness="$here/build/test/tests/misolib/srt-sender-harness"
for tool in ffmpeg srt-live-transmit; do
    command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
harnessPid="" loopGroup=""
cleanup() {
    loopGroup=$(cat "$work/loop" 2>/dev/null)
    [ -n "$loopGroup" ] && kill -KILL -- "-$loopGroup" 2>/dev/null
    [ -n "$harnessPid" ] && kill -INT "$harnessPid" 2>/dev/null && wait "$harnessPid" 2>/dev/null
    [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s%3N; }
size() { stat -c %s "$1" 2>/dev/null || echo 0; }
connections() { [ "$program" = 1 ] && echo 0 || grep -c " connected$" "$work/harness.log"; }

# The command of one viewer writing what it receives to standard output.
viewer() { # tool reconnect
    local url="srt://127.0.0.1:$port?mode=caller"
    if [ "$1" = ffmpeg ]; then
        echo "ffmpeg -v error -nostdin -analyzeduration 1000000 -i '$url' -c copy -f mpegts pipe:1"
    else
        echo "srt-live-transmit -q -a:$2 '$url' file://con"
    fi
}

# Starts `command` in its own process group, restarted 0.3 s after each exit,
# appending its output to `file`; prints the group's id.
startLoop() { # command file
    setsid bash -c "while :; do $1 >>'$2' 2>>'$2.err'; sleep 0.3; done" </dev/null >/dev/null 2>&1 &
    echo $! >"$work/loop"
    echo $!
}
stopLoop() { # group
    kill -INT -- "-$1" 2>/dev/null
    sleep 0.3
    kill -KILL -- "-$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

if [ "$program" = 0 ]; then
    [ -x "$harness" ] || { echo "no harness at $harness (see -H)" >&2; exit 2; }
    "$harness" listen "$port" "$idle" >"$work/harness.log" 2>"$work/harness.err" &
    harnessPid=$!
    sleep 1
fi

seconds() { # from to
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1000 }'
}

# One run; prints "signal taken received".
oneRun() { # tool way
    local tool=$1 way=$2 a aOut="$work/a.ts" bOut="$work/b.ts" bGroup="" signal hold offset ended
    rm -f "$aOut" "$bOut" "$aOut.err" "$bOut.err"
    : >"$bOut"
    # A: a plain viewer, called again until it receives.
    local deadline=$(($(now) + 30000))
    while :; do
        bash -c "exec $(viewer "$tool" no)" >>"$aOut" 2>>"$aOut.err" </dev/null &
        a=$!
        while kill -0 $a 2>/dev/null && [ "$(size "$aOut")" = 0 ] && [ "$(now)" -lt "$deadline" ]; do sleep 0.05; done
        [ "$(size "$aOut")" != 0 ] && break
        kill -KILL $a 2>/dev/null
        wait $a 2>/dev/null
        [ "$(now)" -ge "$deadline" ] && { echo "- A-never-served -"; return; }
        sleep 0.3
    done
    signal=$([ $((RANDOM % 2)) = 0 ] && echo INT || echo KILL)
    hold=$((500 + RANDOM % 2500))
    offset=$((RANDOM % 2000 - 1000)) # B's start from A's end (around)
    if [ "$way" = during ]; then
        if [ "$tool" = slt ]; then
            bGroup=$(startLoop "$(viewer slt yes)" "$bOut")
        else
            bGroup=$(startLoop "$(viewer ffmpeg no)" "$bOut")
        fi
        sleep 0.5
        hold=$((hold > 500 ? hold - 500 : 0))
    elif [ $offset -lt 0 ] && [ $((hold + offset)) -ge 0 ]; then
        sleep "$(seconds 0 $((hold + offset)))"
        bGroup=$(startLoop "$(viewer "$tool" no)" "$bOut")
        hold=$((-offset))
    fi
    local before
    before=$(connections)
    sleep "$(seconds 0 $hold)"
    kill -$signal $a 2>/dev/null
    ended=$(now)
    if [ -z "$bGroup" ]; then
        [ $offset -gt 0 ] && sleep "$(seconds 0 $offset)"
        bGroup=$(startLoop "$(viewer "$tool" no)" "$bOut")
    fi
    local taken="" received="" t
    while [ -z "$received" ] || { [ -z "$taken" ] && [ "$program" = 0 ]; }; do
        t=$(now)
        [ $((t - ended)) -gt 30000 ] && break
        [ -z "$taken" ] && [ "$program" = 0 ] && [ "$(connections)" -gt "$before" ] && taken=$(seconds "$ended" "$t")
        [ -z "$received" ] && [ "$(size "$bOut")" != 0 ] && received=$(seconds "$ended" "$t")
        sleep 0.05
    done
    [ "$program" = 1 ] && taken="-"
    echo "$signal ${taken:-none} ${received:-none}"
    [ -n "${KEEP:-}" ] && echo "$(now) run end $signal ${taken:-none}" >>"$work/harness.log" && cp "$bOut.err" "$work/b.$(now).err"
    wait $a 2>/dev/null
    stopLoop "$bGroup"
    # The listener lets B go (it was ended cleanly) before the next run.
    sleep 0.5
}

budget=$(awk -v i="$idle" 'BEGIN { printf "%.2f", i / 1000 + 2 }')
echo "SRT listener on port $port, peer-idle $(seconds 0 "$idle") s: B must be taken within $budget s of A's end"
for tool in $tools; do
    for way in $ways; do
        late=0 worst=0
        printf '\n%-7s %-7s  run  signal  taken   received\n' "$tool" "$way"
        for run in $(seq 1 "$runs"); do
            read -r signal taken received <<<"$(oneRun "$tool" "$way")"
            printf '%-15s  %3d  %-6s  %-6s  %s\n' "" "$run" "$signal" "$taken" "$received"
            judged=$([ "$taken" = "-" ] && echo "$received" || echo "$taken")
            if [ "$judged" = none ] || awk -v t="$judged" -v b="$budget" 'BEGIN { exit !(t > b) }'; then
                late=$((late + 1))
            fi
            [ "$judged" != none ] && worst=$(awk -v t="$judged" -v w="$worst" 'BEGIN { print (t > w ? t : w) }')
        done
        echo "$tool $way: $late of $runs over $budget s; worst $worst s"
    done
done
