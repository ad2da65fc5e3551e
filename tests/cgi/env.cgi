#!/bin/sh
# The environment a program receives, one name=value a line, sorted.
printf 'Content-Type: text/plain\r\n\r\n'
env | sort
