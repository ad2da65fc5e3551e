#!/bin/sh
sleep 4321
