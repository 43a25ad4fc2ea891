# shellcheck shell=bash
# The /22 lab: a client at 10.78.5.10/22 and SCALE_HOSTS live hosts (default 200) spread
# evenly over the four /24 blocks of 10.78.4.0/22. Every fifth host (so about 40, in every
# block) listens on some of the default scan ports; the others answer ARP and refuse. All
# listeners are held by one process. Needs netlab.sh sourced and lab_init done.
# $LAB_DIR/hosts lists "IP PORT,PORT" for every host with open ports. SCALE_PREFIX=24 makes
# the same lab on the client's /24 alone (10.78.5.20 upwards).
SCALE_CLIENT=10.78.5.10
SCALE_HOSTS=${SCALE_HOSTS:-200}
SCALE_PREFIX=${SCALE_PREFIX:-22}
SCALE_PORT_SETS=(445 445,139 631,9100 548 515,9100,445)

scale_lab() {
    lab_switch
    lab_host c "$SCALE_CLIENT/$SCALE_PREFIX"
    : >"$LAB_DIR/hosts"
    : >"$LAB_DIR/listen.map"
    local blocks=(4 5 6 7) step=4
    [ "$SCALE_PREFIX" = 24 ] && blocks=(5) step=1
    local per=$(((SCALE_HOSTS + ${#blocks[@]} - 1) / ${#blocks[@]})) i n=0 block ip ports
    for ((i = 0; i < per; i++)); do
        for block in "${blocks[@]}"; do
            [ "$n" -lt "$SCALE_HOSTS" ] || break
            ip="10.78.$block.$((20 + i * step))"
            lab_host "h$n" "$ip/$SCALE_PREFIX"
            if [ $((n % 5)) -eq 0 ]; then
                ports=${SCALE_PORT_SETS[$(((n / 5) % ${#SCALE_PORT_SETS[@]}))]}
                echo "$ip $ports" >>"$LAB_DIR/hosts"
                echo "$(lab_ns "h$n") $ports" >>"$LAB_DIR/listen.map"
            fi
            n=$((n + 1))
        done
    done
    lab_assert_isolated c
    # One process listens in every host namespace (setns per socket).
    setsid python3 "$HERE/listen.py" --netns "$LAB_DIR/listen.map" </dev/null >"$LAB_DIR/listen.log" 2>&1 &
    LAB_PIDS+=("$!")
    lab_wait 30 grep -q READY "$LAB_DIR/listen.log" || lab_die "listeners did not start: $(cat "$LAB_DIR/listen.log")"
}
