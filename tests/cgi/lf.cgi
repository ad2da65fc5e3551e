#!/bin/sh
printf 'Content-Type: text/plain\nX-Lf: 1\n\nlf body'
