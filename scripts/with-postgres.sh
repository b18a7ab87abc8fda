#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL server: a new cluster in a
# temporary folder, owned by an unprivileged user (the server refuses to run
# as root), listening on 127.0.0.1 and on a socket in that folder. The
# command finds it in QUELM_TEST_POSTGRES_URL (superuser "quelm", password
# "secret", maintenance database "postgres"). The server is stopped and the
# folder removed however the command ends; its exit status is the script's.
#   scripts/with-postgres.sh ctest --test-dir build -R archive
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ]; then
  echo "with-postgres: no PostgreSQL server installed (bash scripts/deps.sh test)" >&2
  exit 1
fi

dir=$(mktemp -d /tmp/quelm-pg.XXXXXX)
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$dir"
  as_owner=(runuser -u nobody --)
fi
cleanup() {
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

# A free loopback port (a connection attempt that fails finds one).
port=
for p in $(shuf -i 40000-60000 -n 50); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || { echo "with-postgres: no free port" >&2; exit 1; }

printf 'secret\n' >"$dir/pw"
[ "$(id -u)" -eq 0 ] && chown nobody "$dir/pw"
"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U quelm --pwfile="$dir/pw" -E UTF8 --no-locale \
  --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
# Durability is of no use to a server that lives for one test run.
"${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=60" \
  start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }

export QUELM_TEST_POSTGRES_URL="postgresql://quelm:secret@127.0.0.1:$port/postgres"
status=0
"$@" || status=$?
exit "$status"
