#!/bin/sh
printf 'Content-Type: text/plain\rX-Cr: 1\r\rcr body'
