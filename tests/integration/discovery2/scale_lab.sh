# shellcheck shell=bash
# The /22 lab: a client at 10.78.5.10/22 and SCALE_HOSTS hosts (default 200) spread evenly
# over the four /24 blocks of 10.78.4.0/22, each listening on 445 (every fifth also on 9100),
# all listeners held by one process. Needs netlab.sh sourced and lab_init done.
SCALE_CLIENT=10.78.5.10
SCALE_HOSTS=${SCALE_HOSTS:-200}

scale_lab() {
    lab_switch
    lab_host c "$SCALE_CLIENT/22"
    : >"$LAB_DIR/hosts"
    : >"$LAB_DIR/listen.map"
    local per=$(((SCALE_HOSTS + 3) / 4)) i n=0 block ip ports
    for ((i = 0; i < per; i++)); do
        for block in 4 5 6 7; do
            [ "$n" -lt "$SCALE_HOSTS" ] || break
            ip="10.78.$block.$((20 + i * 4))"
            lab_host "h$n" "$ip/22"
            ports=445
            [ $((n % 5)) -eq 0 ] && ports=445,9100
            echo "$ip $ports" >>"$LAB_DIR/hosts"
            echo "$(lab_ns "h$n") $ports" >>"$LAB_DIR/listen.map"
            n=$((n + 1))
        done
    done
    lab_assert_isolated c
    # One process listens in every host namespace (setns per socket).
    setsid python3 "$HERE/listen.py" --netns "$LAB_DIR/listen.map" </dev/null >"$LAB_DIR/listen.log" 2>&1 &
    LAB_PIDS+=("$!")
    lab_wait 30 grep -q READY "$LAB_DIR/listen.log" || lab_die "listeners did not start: $(cat "$LAB_DIR/listen.log")"
}
