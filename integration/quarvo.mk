# Quarvo rules for Make. Include this file, then name the outputs:
#
#   include /usr/share/quarvo/quarvo.mk
#   game: main.o hero.o title.bin    # hero.c made from hero.raw, array "hero"
#   	$(CC) -o $@ main.o hero.o    # title.bin from title.raw
#
# Settings (set them before or after the include, or per target):
#   QUARVO         the tool                       (default: quarvo)
#   QUARVO_SPRITE  TRUE makes black transparent   (default: TRUE)
#   QUARVO_NAME    the C array's name             (default: the file's stem)
#
# The tool exits with status 1 on any failure, which stops the build; it
# removes a partly written output itself.

QUARVO ?= quarvo
QUARVO_SPRITE ?= TRUE
QUARVO_NAME ?= $(notdir $*)

%.bin: %.raw
	$(QUARVO) $< $@ $(QUARVO_SPRITE) BIN

%.c: %.raw
	$(QUARVO) $< $@ $(QUARVO_SPRITE) C $(QUARVO_NAME)
