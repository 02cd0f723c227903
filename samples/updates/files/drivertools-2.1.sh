#!/bin/sh
# Sample product installer: records drivertools 2.1 through the installer hooks
# (vantro-sample-installer, found on PATH).
exec vantro-sample-installer drivertools 2.1
