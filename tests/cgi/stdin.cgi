#!/bin/sh
# How many bytes arrived on standard input, and the first of them in octal.
printf 'Content-Type: text/plain\r\n\r\n'
cat > input.tmp
wc -c < input.tmp | tr -d ' '
od -An -c -N 8 input.tmp | tr -s ' '
rm -f input.tmp
