#!/bin/sh
# Run by Patroni once, on the first primary: the station's role and database. Patroni passes the connection
# URI of the new cluster; the password comes from the environment, never from a file in the repository.
set -eu
psql "$1" -v ON_ERROR_STOP=1 -v pw="$VORMIKA_DB_PASSWORD" <<'SQL'
CREATE ROLE vormika LOGIN PASSWORD :'pw';
CREATE DATABASE vormika OWNER vormika;
SQL
