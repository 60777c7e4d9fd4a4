# Reads the file given line by line in UTF-8 text mode; prints the line count and the loop's
# CPU seconds.
import sys
import time

start = time.process_time()
lines = 0
for line in open(sys.argv[1], encoding="utf-8"):
    lines += 1
print(lines, time.process_time() - start)
