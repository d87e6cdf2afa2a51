#!/bin/bash
# fbserver.sh setup|start|stop|restart|password - private Firebird 3.0 server on 127.0.0.1 for tests
# env: FB_WORKDIR (default /tmp/tarvelo-fbserver), FB_PORT (default 3050),
#      FB_PASSWORD (else generated once into $FB_WORKDIR/sysdba.password)
set -eu
W=${FB_WORKDIR:-/tmp/tarvelo-fbserver}; PORT=${FB_PORT:-3050}
LIB=/usr/lib/x86_64-linux-gnu/firebird/3.0; ROOT=$W/root
export FIREBIRD=$ROOT FIREBIRD_LOCK=$W/lock      # private config root and lock dir
log() { echo "fbserver: $*" >&2; }
pw() {
    if [ -n "${FB_PASSWORD:-}" ]; then printf %s "$FB_PASSWORD"; return; fi
    [ -s "$W/sysdba.password" ] ||
        (umask 077; head -c 12 /dev/urandom | base64 | tr -dc A-Za-z0-9 > "$W/sysdba.password")
    cat "$W/sysdba.password"
}
# alive = exists and is not a zombie (PID 1 here reaps orphans late)
alive() { local s; s=$(ps -o stat= -p "$1" | tr -d ' '); [ -n "$s" ] && [ "${s#Z}" = "$s" ]; }
setup() {   # run while the server is stopped
    mkdir -p "$ROOT" "$W/db" "$W/lock"
    for f in plugins plugins.conf intl firebird.msg UDF; do ln -sfn "$LIB/$f" "$ROOT/$f"; done
    printf '%s\n' "RemoteBindAddress = 127.0.0.1" "RemoteServicePort = $PORT" \
        "SecurityDatabase = $ROOT/security3.fdb" "DeadlockTimeout = 2" > "$ROOT/firebird.conf"
    [ -e "$ROOT/security3.fdb" ] || cp /var/lib/firebird/3.0/system/security3.fdb "$ROOT/"
    local p; p=$(pw); p=${p//\'/\'\'}
    # embedded connection (plain path): no server and no password needed
    printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$p" |
        isql-fb -q -user SYSDBA "$ROOT/security3.fdb"
}
start() {
    if ss -Hltn "sport = :$PORT" | grep -q .; then log "port $PORT busy"; return 1; fi
    local try i n ok pid
    for try in 1 2 3 4 5 6 7 8; do
        /usr/sbin/firebird </dev/null >>"$W/server.out" 2>&1 &
        pid=$!
        for i in $(seq 200); do                          # listening after ~50 ms
            ss -Hltnp "sport = :$PORT" | grep -q "pid=$pid," && break
            alive $pid || { log "server died, see $W/server.out"; return 1; }
            sleep 0.05
        done
        ss -Hltnp "sport = :$PORT" | grep -q "pid=$pid," ||
            { log "pid $pid not listening"; kill -KILL $pid; return 1; }
        ok=0                                             # healthy idle server: >= 4 threads
        for i in $(seq 40); do
            sleep 0.05
            n=$(ls /proc/$pid/task 2>/dev/null | wc -l)
            if [ "$n" -ge 4 ]; then ok=$((ok+1)); [ $ok -ge 2 ] && break; else ok=0; fi
        done
        if [ $ok -ge 2 ]; then
            echo $pid > "$W/server.pid"; log "pid $pid listening on 127.0.0.1:$PORT"; return 0
        fi
        log "pid $pid would ignore SIGTERM, replacing it"
        kill -KILL $pid 2>/dev/null || true
        while alive $pid; do sleep 0.02; done
    done
    return 1
}
stop() {
    [ -s "$W/server.pid" ] || return 0
    local pid i; pid=$(cat "$W/server.pid")
    kill -TERM $pid 2>/dev/null || true
    for i in $(seq 200); do alive $pid || break; sleep 0.05; done      # up to 10 s
    if alive $pid; then log "SIGTERM ignored, SIGKILL $pid"; kill -KILL $pid; fi
    while alive $pid; do sleep 0.05; done
    rm -f "$W/server.pid"; log "pid $pid stopped"
}
case "${1:-}" in
    setup|start|stop) "$1" ;;
    restart) stop; start ;;
    password) pw; echo ;;
    *) echo "usage: $0 setup|start|stop|restart|password" >&2; exit 2 ;;
esac
