#!/bin/sh
# Stand-in compiler in standby mode: a few lines, then READY, then it waits
# for its command. Records what it saw in $QUILLON_TEST_STANDBY_LOG.
echo "PureBasic stand-in standby"
echo "Loading libraries..."
echo "READY"
read command
echo "$1 $command" >> "$QUILLON_TEST_STANDBY_LOG"
