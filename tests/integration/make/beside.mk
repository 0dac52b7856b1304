# The rules beside the sources, asked for by name: image.c and image.bin
# beside image.raw, art/hero.c and art/hero.bin beside art/hero.png, and a
# preview beside the binary image; art/hero.rgb.bin beside art/hero.png,
# and quarvo-art's preview of it.
QUARVO_MK ?= /usr/share/quarvo/quarvo.mk
include $(QUARVO_MK)
$(eval $(call quarvo_rules_beside_sources))

CC ?= cc
PYTHON ?= python3
CFLAGS = -std=c99 -Wall -Wextra -pedantic -Werror

all: check image.bin sprite art/hero.bin art/hero.preview.png art/hero.rgb.bin \
     art/hero.rgb.preview.png
	./check image.bin
	./sprite art/hero.bin

gen: gen.c
	$(CC) $(CFLAGS) -o $@ $<
image.raw: gen
	./gen $@
check: check.c image.c
	$(CC) $(CFLAGS) -DIMAGE_ARRAY=image -DIMAGE_SIZE=imageSize -o $@ check.c image.c

art/hero.png: make_png.py
	mkdir -p art
	$(PYTHON) make_png.py $@
sprite: check.c art/hero.c
	$(CC) $(CFLAGS) -DIMAGE_ARRAY=hero -DIMAGE_SIZE=heroSize -o $@ check.c art/hero.c
art/hero.preview.png: QUARVO_PREVIEW_WIDTH = 24

.PHONY: all
.SECONDARY:
