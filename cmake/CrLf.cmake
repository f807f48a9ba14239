# cmake -DSOURCE=FILE -DOUTPUT=FILE -P CrLf.cmake: writes SOURCE to OUTPUT with every line ended by
# CR LF (lines that end so already keep a single CR).
file(READ ${SOURCE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
