# What the cluster test and benchmark share: the manual page's recipes for more
# than one machine, taken from the page, and the daemons they run on, each of
# its own: two sshd on 127.0.0.2 and 127.0.0.3 that log in by a key of their own
# and give the sessions vorlin-dump on PATH, and a one-node Slurm cluster with
# its own munged. Everything lies in $tmp, on ports found free at run time;
# every PID is added to pids, for cluster_stop. Sourced, not run. The sourcing
# script sets tmp and dump_bin (the folder of the vorlin-dump the sessions and
# jobs run).

# extract_recipes MAN_PAGE FOLDER: the examples of the page's section LARGER
# THAN ONE MACHINE as the files FOLDER/1, FOLDER/2, ..., each the lines between
# .EX and .EE with the roff escapes they use undone. Fails on any other escape,
# rather than run a command that differs from the page.
extract_recipes() {
    local man_page=$1 folder=$2 file
    mkdir -p "$folder"
    awk -v dir="$folder" '
        /^\.SH / { inside = ($0 == ".SH LARGER THAN ONE MACHINE"); next }
        inside && $0 == ".EX" { n++; example = 1; next }
        inside && $0 == ".EE" { example = 0; next }
        inside && example { print > (dir "/" n) }
    ' "$man_page"
    for file in "$folder"/*; do
        if grep '\\' "$file" | sed 's/\\-\|\\(aq\|\\(dq\|\\e\|\\&//g' | grep -q '\\'; then
            echo "error: an example in $man_page uses a roff escape that is not read here:" >&2
            cat "$file" >&2
            return 1
        fi
        sed -i 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\(dq/"/g; s/\\&//g; s/\\e/\\/g' "$file"
    done
}

pids=()
# Stops every daemon started, by its PID.
cluster_stop() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
}

# A port free on every address named, e.g. free_port 127.0.0.2 127.0.0.3.
free_port() {
    python3 - "$@" <<'EOF'
import socket, sys
for _ in range(50):
    probe = socket.socket()
    probe.bind((sys.argv[1], 0))
    port = probe.getsockname()[1]
    try:
        for address in sys.argv[2:]:
            other = socket.socket()
            other.bind((address, port))
            other.close()
    except OSError:
        continue
    finally:
        probe.close()
    print(port)
    break
EOF
}

# ---- Two ssh hosts, server1 and server2 -----------------------------------
ssh_dir=$tmp/ssh

# start_sshd NAME ADDRESS PORT [PREFIX...]: an sshd of our own in the
# foreground, its PID in sshd_pid[NAME]; PREFIX runs it (a mount namespace).
declare -A sshd_pid
start_sshd() {
    local name=$1 address=$2 port=$3
    shift 3
    cat >"$ssh_dir/$name.conf" <<EOF
ListenAddress $address
Port $port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile none
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
PrintMotd no
SetEnv PATH=$tmp/bin2-$name:$dump_bin:/usr/bin:/bin HOME=$HOME
EOF
    mkdir -p "$tmp/bin2-$name"
    "$@" "$(command -v sshd)" -D -e -f "$ssh_dir/$name.conf" >>"$ssh_dir/$name.log" 2>&1 &
    sshd_pid[$name]=$!
    pids+=($!)
}
stop_sshd() {
    kill "${sshd_pid[$1]}" 2>/dev/null
    wait "${sshd_pid[$1]}" 2>/dev/null
}
# Waits until a key login to the host runs a command, for up to 10 s.
sshd_answers() {
    local tries
    for tries in $(seq 50); do
        ssh -F "$ssh_dir/config" "$1" true 2>/dev/null && return 0
        kill -0 "${sshd_pid[$1]}" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}
# The client's configuration: both hosts on PORT. Every record crosses ssh; AES
# in GCM mode, which the processor computes, moved them a third faster than
# OpenSSH's default chacha20-poly1305 on the benchmark's loopback hosts.
write_ssh_config() {
    cat >"$ssh_dir/config" <<EOF
Host server1
    HostName 127.0.0.2
Host server2
    HostName 127.0.0.3
Host *
    Port $1
    Ciphers aes128-gcm@openssh.com,chacha20-poly1305@openssh.com
    User $(id -un)
    IdentityFile $ssh_dir/user_key
    IdentitiesOnly yes
    BatchMode yes
    StrictHostKeyChecking no
    UserKnownHostsFile $ssh_dir/known_hosts
    ConnectTimeout 5
    LogLevel ERROR
EOF
}

# Starts server1 and server2: ssh_up true, or false with ssh_reason; sets
# PARALLEL_SSH, through which GNU parallel logs in with our configuration.
start_ssh_hosts() {
    export PARALLEL_SSH="ssh -F $ssh_dir/config"
    ssh_up=false
    ssh_reason="sshd, ssh or parallel not found (packages openssh-server, parallel)"
    if command -v sshd >/dev/null && command -v ssh >/dev/null && command -v parallel >/dev/null; then
        # /run/sshd is the privilege-separation folder sshd needs, made when
        # missing: only a folder, no service is started or changed.
        mkdir -p "$ssh_dir" /run/sshd
        ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key" >/dev/null
        ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/user_key" >/dev/null
        cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
        # A port taken by another checkout between the probe and sshd's bind is
        # tried again with another.
        for attempt in 1 2 3; do
            port=$(free_port 127.0.0.2 127.0.0.3)
            write_ssh_config "$port"
            start_sshd server1 127.0.0.2 "$port"
            start_sshd server2 127.0.0.3 "$port"
            if sshd_answers server1 && sshd_answers server2; then
                ssh_up=true
                break
            fi
            stop_sshd server1
            stop_sshd server2
        done
        ssh_reason="sshd -D on 127.0.0.2 and 127.0.0.3 did not answer a key login within 10 s, three ports tried: $(tail -n 3 "$ssh_dir/server1.log" "$ssh_dir/server2.log" | tr '\n' ' ')"
    fi
}

# ---- A one-node Slurm cluster ---------------------------------------------
slurm=$tmp/slurm

# start_slurm CTLD_PORT SLURMD_PORT CPUS: the controller and the node's slurmd in
# the foreground, proctrack/linuxproc and task/none (no cgroup of the system
# used); true once node1 is up and idle, within 20 s.
start_slurm() {
    local ctld_port=$1 slurmd_port=$2 cpus=$3
    cat >"$slurm/slurm.conf" <<EOF
ClusterName=vorlintest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$(id -un)
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$slurm/munge/socket
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
SlurmctldLogFile=$slurm/slurmctld.log
SlurmdLogFile=$slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
NodeName=node1 NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=all Nodes=node1 Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF=$slurm/slurm.conf
    slurmctld -D -i -f "$SLURM_CONF" >>"$slurm/daemons.log" 2>&1 &
    slurm_pids=($!)
    slurmd -D -N node1 -f "$SLURM_CONF" >>"$slurm/daemons.log" 2>&1 &
    slurm_pids+=($!)
    pids+=("${slurm_pids[@]}")
    local tries
    for tries in $(seq 100); do
        [ "$(sinfo -h -n node1 -o %t 2>/dev/null)" = idle ] && return 0
        sleep 0.2
    done
    return 1
}

# Starts munged and the cluster with a node of CPUS CPUs: slurm_up true, or
# false with slurm_reason; exports SLURM_CONF for sbatch and sinfo.
start_slurm_cluster() {
    slurm_up=false
    slurm_reason="slurmctld, slurmd or munged not found (packages slurm-wlm and munge)"
    mkdir -p "$slurm/munge" "$slurm/state" "$slurm/spool"
    chmod 700 "$slurm/munge"
    if command -v slurmctld >/dev/null && command -v slurmd >/dev/null && command -v munged >/dev/null; then
        slurm_reason="munged did not answer on its own socket within 10 s"
        head -c 1024 /dev/urandom >"$slurm/munge/key"
        chmod 400 "$slurm/munge/key"
        # --force: the key and socket lie below /tmp, which others may write to.
        munged -F --force --key-file="$slurm/munge/key" --socket="$slurm/munge/socket" \
            --pid-file="$slurm/munge/pid" --seed-file="$slurm/munge/seed" \
            --log-file="$slurm/munge/log" >>"$slurm/munge/out" 2>&1 &
        pids+=($!)
        for tries in $(seq 50); do
            munge -S "$slurm/munge/socket" -n 2>/dev/null | unmunge -S "$slurm/munge/socket" >/dev/null 2>&1 && break
            sleep 0.2
        done
        if munge -S "$slurm/munge/socket" -n 2>/dev/null | unmunge -S "$slurm/munge/socket" >/dev/null 2>&1; then
            for attempt in 1 2 3; do
                ctld_port=$(free_port 127.0.0.1)
                slurmd_port=$(free_port 127.0.0.1)
                [ "$ctld_port" != "$slurmd_port" ] || continue
                if start_slurm "$ctld_port" "$slurmd_port" "$1"; then
                    slurm_up=true
                    break
                fi
                for pid in "${slurm_pids[@]}"; do
                    kill "$pid" 2>/dev/null
                    wait "$pid" 2>/dev/null
                done
            done
            slurm_reason="slurmctld -D and slurmd -D did not bring node1 up idle within 20 s, three port pairs tried: $(tail -n 4 "$slurm/daemons.log" | tr '\n' ' ')"
        fi
    fi
}
