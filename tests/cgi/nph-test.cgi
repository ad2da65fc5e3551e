#!/bin/sh
# A non-parsed-header program: its output goes to the browser as it stands.
printf 'HTTP/1.0 200 OK\r\nX-Raw: yes\r\n\r\nraw\001\002body'
