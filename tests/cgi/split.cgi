#!/bin/sh
# Header values that try to add headers of their own.
printf 'Content-Type: text/plain\r\nX-A: a\nServer: evil\r\nX-B: b\rDate: never\r\nServer: mine\r\nContent-Length: 999\r\nStatus: 404 Not Found\r\n\r\nsplit'
