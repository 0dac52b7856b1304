# The same build as make_build.mk, written by hand for speed: names made
# with Make's own functions (names.mk, from make_build.py names), each
# folder made once as an order-only prerequisite, command lines that Make
# runs without a shell, and the sources declared a kind of file of their
# own, so that Make does not search its built-in rules for each. It is what
# the shipped rules are measured against.
#   make -f make_build_hand.mk QUARVO_PNG=.../bin/quarvo-png OUT=out
include names.mk
OUT ?= out

all: $(patsubst art/%.png,$(OUT)/%.c,$(wildcard art/sprites/*.png)) \
     $(patsubst art/%.png,$(OUT)/%.bin,$(wildcard art/sheets/*.png art/backgrounds/*.png))
.PHONY: all
.DELETE_ON_ERROR:

art/sprites/%.png:
art/sheets/%.png:
art/backgrounds/%.png:
$(OUT)/sprites/%.c: art/sprites/%.png | $(OUT)/sprites
	$(QUARVO_PNG) $< $@ TRUE C $(call c_name,$*)
$(OUT)/sheets/%.bin: art/sheets/%.png | $(OUT)/sheets
	$(QUARVO_PNG) $< $@ TRUE BIN
$(OUT)/backgrounds/%.bin: art/backgrounds/%.png | $(OUT)/backgrounds
	$(QUARVO_PNG) $< $@ FALSE BIN
$(OUT)/sprites $(OUT)/sheets $(OUT)/backgrounds:
	mkdir -p $@
