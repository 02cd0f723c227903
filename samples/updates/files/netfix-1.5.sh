#!/bin/sh
# Sample product installer: records netfix 1.5 through the installer hooks
# (vantro-sample-installer, found on PATH).
exec vantro-sample-installer netfix 1.5
