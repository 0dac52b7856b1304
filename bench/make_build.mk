# The asset build of bench/make_build.sh with the shipped rules, as a game
# would write it: sprites to C arrays, sheets and backgrounds (opaque) to
# binary images, each kind in a folder of its own.
#   make -f make_build.mk QUARVO_MK=.../share/quarvo/quarvo.mk OUT=out
include $(QUARVO_MK)
OUT ?= out

$(eval $(call quarvo_rules,$(OUT)/sprites,art/sprites))
$(eval $(call quarvo_rules,$(OUT)/sheets,art/sheets))
$(eval $(call quarvo_rules,$(OUT)/backgrounds,art/backgrounds))
$(OUT)/backgrounds/%.bin: QUARVO_SPRITE = FALSE

all: $(patsubst art/%.png,$(OUT)/%.c,$(wildcard art/sprites/*.png)) \
     $(patsubst art/%.png,$(OUT)/%.bin,$(wildcard art/sheets/*.png art/backgrounds/*.png))
.PHONY: all
