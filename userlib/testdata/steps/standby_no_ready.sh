#!/bin/sh
# Stand-in compiler whose standby mode ends without ever saying READY.
echo "Loading libraries..."
echo "READY soon"
exit 0
