#!/bin/sh
# Sample product installer: records viewer 1.10 through the installer hooks
# (vantro-sample-installer, found on PATH).
exec vantro-sample-installer viewer 1.10
