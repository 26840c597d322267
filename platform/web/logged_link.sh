#!/bin/sh
# Runs a link of the browser build with its standard output kept in LOG: what ASYNCIFY reports
# there (-sASYNCIFY_ADVISE) is what tools/asyncify_add_list.py reads.
#   logged_link.sh LOG COMMAND...
log=$1
shift
exec "$@" >"$log"
