#!/bin/sh
printf 'Location: /elsewhere.html\r\nX-Other: dropped\r\n\r\nbody dropped'
