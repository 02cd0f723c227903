#!/bin/sh
# Sample product installer: records oldsys 1.2 through the installer hooks
# (vantro-sample-installer, found on PATH).
exec vantro-sample-installer oldsys 1.2
