#!/bin/sh
printf 'no header end here'
