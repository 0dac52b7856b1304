"""A scene drawn by an emulated Saturn, and the screen it shows.

A scene is data: a VDP1 part (its command table's drawing commands and what
they read from VDP1 VRAM), a VDP2 part (registers, VRAM, colour RAM) and
any other memory records. The harness writes it into the Saturn's memory
through a tiny SH-2 program (copier.s) and shows it on either of two
emulators:
- yabause-qt, with the emulator's own BIOS, boots a disc the harness makes
  (an ISO 9660 image whose system area begins with the Saturn disc header,
  the copier its one file) under an X server of its own (Xvfb); the screen
  is grabbed through an X connection (python3-xlib);
- Mednafen boots a 512 KiB ROM the harness makes (the SH-2's vectors and
  the copier) as its BIOS, with no X server; the screen is read from the
  PNG frames it records. Mednafen keeps rules of the hardware that yabause
  does not (it draws a scroll screen only when the cycle patterns of the
  banks that hold its names and characters have reads for it; it takes a
  colour lookup table's address to 32 bytes).

The order of the writes, and what makes the screen trustworthy: every VDP2
register is zeroed first (yabause's boot leaves a scroll screen on); the
back screen is black while the scene is written; the display is turned on;
the program then waits for a frame change, for VDP1 to end its drawing and
for two more frame changes, so that the sprites stand in the frame buffer
being shown, and only then writes the back screen's colour. The harness
takes a screen only once it shows the back colour and several grabs (or
recorded frames) in a row are alike; it gives up at a deadline and says
so, naming the logs.

Colours are compared at 5 bits a component: both emulators widen a
component c as c << 3, quarvo's previews as (c << 3) | (c >> 2).
"""

import io
import os
import select
import shutil
import signal
import struct
import subprocess
import threading
import time
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent
SCREEN_WIDTH, SCREEN_HEIGHT = 320, 240
SECTOR = 2048

# Memory, through the SH-2's cache-through addresses.
VDP1_VRAM = 0x25C00000
VDP1_VRAM_SIZE = 0x80000
VDP1_REGS = 0x25D00000
VDP2_VRAM = 0x25E00000
VDP2_VRAM_SIZE = 0x80000
VDP2_CRAM = 0x25F00000
VDP2_CRAM_SIZE = 0x1000
VDP2_REGS = 0x25F80000

# VDP1's registers (byte offsets).
TVMR, FBCR, PTMR, EWDR, EWLR, EWRR, ENDR, EDSR = 0x0, 0x2, 0x4, 0x6, 0x8, 0xA, 0xC, 0x10

# VDP2's registers, by name, at their byte offsets 0x000-0x11E.
VDP2_NAMES = """
TVMD EXTEN TVSTAT VRSIZE HCNT VCNT - RAMCTL
CYCA0L CYCA0U CYCA1L CYCA1U CYCB0L CYCB0U CYCB1L CYCB1U
BGON MZCTL SFSEL SFCODE CHCTLA CHCTLB BMPNA BMPNB
PNCN0 PNCN1 PNCN2 PNCN3 PNCR PLSZ MPOFN MPOFR
MPABN0 MPCDN0 MPABN1 MPCDN1 MPABN2 MPCDN2 MPABN3 MPCDN3
MPABRA MPCDRA MPEFRA MPGHRA MPIJRA MPKLRA MPMNRA MPOPRA
MPABRB MPCDRB MPEFRB MPGHRB MPIJRB MPKLRB MPMNRB MPOPRB
SCXIN0 SCXDN0 SCYIN0 SCYDN0 ZMXIN0 ZMXDN0 ZMYIN0 ZMYDN0
SCXIN1 SCXDN1 SCYIN1 SCYDN1 ZMXIN1 ZMXDN1 ZMYIN1 ZMYDN1
SCXN2 SCYN2 SCXN3 SCYN3 ZMCTL SCRCTL VCSTAU VCSTAL
LSTA0U LSTA0L LSTA1U LSTA1L LCTAU LCTAL BKTAU BKTAL
RPMD RPRCTL KTCTL KTAOF OVPNRA OVPNRB RPTAU RPTAL
WPSX0 WPSY0 WPEX0 WPEY0 WPSX1 WPSY1 WPEX1 WPEY1
WCTLA WCTLB WCTLC WCTLD LWTA0U LWTA0L LWTA1U LWTA1L
SPCTL SDCTL CRAOFA CRAOFB LNCLEN SFPRMD CCCTL SFCCMD
PRISA PRISB PRISC PRISD PRINA PRINB PRIR -
CCRSA CCRSB CCRSC CCRSD CCRNA CCRNB CCRR CCRLB
CLOFEN CLOFSL COAR COAG COAB COBR COBG COBB
""".split()
VDP2 = {name: 2 * n for n, name in enumerate(VDP2_NAMES) if name != "-"}
VDP2_REGISTER_WORDS = len(VDP2_NAMES)
TVSTAT_VBLANK = 0x0008
EDSR_CEF = 0x0002  # VDP1 has fetched the end of the command table

# The display: 320 x 240, non-interlaced, on.
TVMD_320x240 = 0x8010
# Where the back screen's one colour is read from: the last word of VDP2
# VRAM, which the VDP2 part must leave alone.
BACK_SLOT = VDP2_VRAM_SIZE - 2

# VDP1 VRAM: the command table first, the data the commands read after it.
COMMAND_TABLE_BYTES = 0x1000
COMMAND_WORDS = 16

# VDP1 command words (their index in the 16-word command).
CMDCTRL, CMDLINK, CMDPMOD, CMDCOLR, CMDSRCA, CMDSIZE, CMDXA, CMDYA = range(8)
CMDXC, CMDYC = 10, 11
COMMAND_NORMAL_SPRITE, COMMAND_USER_CLIP, COMMAND_SYSTEM_CLIP, COMMAND_LOCAL = 0x0, 0x8, 0x9, 0xA
COMMAND_END = 0x8000
FLIP_H, FLIP_V = 0x0010, 0x0020


class SaturnError(Exception):
    """The emulator did not come to a picture: what happened, and where its
    traces are."""


def words_of(data):
    """Big-endian bytes as 16-bit words (an odd last byte filled with 0)."""
    data = bytes(data)
    if len(data) % 2:
        data += b"\0"
    return list(struct.unpack(">%dH" % (len(data) // 2), data))


FILL_MARK = 0x40000000
FILL_RUN = 16  # words alike in a row that the records give as one fill


class Records:
    """The copier's records, in order."""

    def __init__(self):
        self.data = bytearray()

    def write(self, address, words):
        """Writes the words from address on: runs of FILL_RUN or more alike
        as fills (a bitmap's transparent margins), the rest word by word."""
        words = list(words)
        assert address and words and len(words) < FILL_MARK, (hex(address), len(words))
        start = at = 0  # the words not yet given; the run being measured
        while at < len(words):
            end = at + 1
            while end < len(words) and words[end] == words[at]:
                end += 1
            if end - at >= FILL_RUN or end == len(words):
                if end - at < FILL_RUN:
                    at = end
                if at > start:
                    self.data += struct.pack(">II", address + 2 * start, at - start)
                    self.data += struct.pack(">%dH" % (at - start), *words[start:at])
                    self.data += bytes(-len(self.data) % 4)
                if end > at:
                    self.data += struct.pack(">IIHH", address + 2 * at, FILL_MARK | end - at, words[at], 0)
                start = end
            at = end

    def write_bytes(self, address, data):
        assert address % 2 == 0 and len(data) % 2 == 0, (hex(address), len(data))
        self.write(address, words_of(data))

    def wait(self, address, mask, value):
        # The copier sign-extends both: a value with bit 15 needs it in the mask.
        assert value & ~mask == 0
        self.data += struct.pack(">IIHH", address, 0x80000000, mask, value)

    def frame_change(self):
        """Waits for the end of a vertical blank, then the start of the next."""
        self.wait(VDP2_REGS + VDP2["TVSTAT"], TVSTAT_VBLANK, 0)
        self.wait(VDP2_REGS + VDP2["TVSTAT"], TVSTAT_VBLANK, TVSTAT_VBLANK)

    def end(self):
        return bytes(self.data) + struct.pack(">I", 0)


class Vdp1Part:
    """What VDP1 draws: commands (16 words each) after the harness's system
    clip, user clip and local coordinates (the whole screen, origin at its
    top left), and the data they read, placed in VDP1 VRAM by put()."""

    def __init__(self):
        self.commands = []
        self.vram = []  # (byte offset, bytes)
        self.free = COMMAND_TABLE_BYTES

    def put(self, data, align=32):
        """Places data in VDP1 VRAM; returns its byte offset (a command gives
        it / 8)."""
        self.free += -self.free % align
        offset = self.free
        self.free += len(data) + len(data) % 2
        if self.free > VDP1_VRAM_SIZE:
            raise ValueError("VDP1 VRAM holds 512 KiB; the scene needs %d bytes" % self.free)
        self.vram.append((offset, bytes(data)))
        return offset

    def command(self, **fields):
        """A command from its fields by name (CMDCTRL=..., CMDXA=...)."""
        words = [0] * COMMAND_WORDS
        for name, value in fields.items():
            words[globals()[name]] = value & 0xFFFF
        self.commands.append(words)
        return words

    def sprite(self, x, y, pmod, size, data_offset, colr=0, hflip=False, vflip=False):
        """A normal sprite: its top left at x, y; pmod the mode word; size the
        size field (width / 8 << 8 | height); data_offset the character
        data's byte offset in VDP1 VRAM, a multiple of 32: the manual fixes
        CMDSRCA's two low bits at 0, a character pattern starting on a
        32-byte boundary (Mednafen drops bit 0 in the 16-bit colour mode 5,
        yabause neither, so neither emulator would show a fault of the
        rule); colr the colour field (a lookup table's offset / 8, or a
        colour bank)."""
        assert data_offset % 32 == 0, (data_offset, hex(pmod))
        return self.command(CMDCTRL=COMMAND_NORMAL_SPRITE | (FLIP_H if hflip else 0) | (FLIP_V if vflip else 0),
                            CMDPMOD=pmod, CMDCOLR=colr, CMDSRCA=data_offset // 8, CMDSIZE=size,
                            CMDXA=x, CMDYA=y)

    def table(self):
        """The whole command table."""
        words = []
        # The clipping corners one past the screen's last pixel: yabause
        # draws only x < XC and y < YC, where VDP1 draws XC and YC
        # themselves. One past the screen gives the whole screen on both;
        # VDP1 may draw a column and a line more, in the frame buffer's part
        # that is not shown.
        clip = dict(CMDXC=SCREEN_WIDTH, CMDYC=SCREEN_HEIGHT)
        for fields in (dict(CMDCTRL=COMMAND_SYSTEM_CLIP, **clip), dict(CMDCTRL=COMMAND_USER_CLIP, **clip),
                       dict(CMDCTRL=COMMAND_LOCAL)):
            command = [0] * COMMAND_WORDS
            for name, value in fields.items():
                command[globals()[name]] = value
            words += command
        for command in self.commands:
            words += command
        words += [COMMAND_END] + [0] * (COMMAND_WORDS - 1)
        if len(words) * 2 > COMMAND_TABLE_BYTES:
            raise ValueError("too many commands for the command table's %d bytes" % COMMAND_TABLE_BYTES)
        return words


class Vdp2Part:
    """VDP2's side: registers by name (over the harness's defaults), VRAM and
    colour RAM writes as (byte offset, bytes).

    The back screen's word (BACK_SLOT) is the harness's: no write may cover
    it, unless shares_back_slot says that the part's data must (a bitmap of
    512 KiB fills VRAM). The harness then writes that data but its word,
    which holds the back screen's colour (black until the scene stands,
    then the colour with bit 15 set): the case keeps it out of view, or
    shows that it draws as the back colour there."""

    # The defaults: no screen on, every cycle-pattern slot without access,
    # colour RAM in mode 1 (2048 colours of 5-bit RGB), sprites of type 0
    # with palette and RGB words mixed (SPCLMD), at priority 7 whatever
    # their priority bits.
    DEFAULTS = dict(RAMCTL=0x1000, CYCA0L=0xFFFF, CYCA0U=0xFFFF, CYCA1L=0xFFFF, CYCA1U=0xFFFF,
                    CYCB0L=0xFFFF, CYCB0U=0xFFFF, CYCB1L=0xFFFF, CYCB1U=0xFFFF,
                    SPCTL=0x0020, PRISA=0x0707, PRISB=0x0707, PRISC=0x0707, PRISD=0x0707)

    def __init__(self, shares_back_slot=False, **registers):
        self.registers = dict(registers)
        self.vram = []
        self.cram = []
        self.shares_back_slot = shares_back_slot

    def resolved(self):
        registers = dict(self.DEFAULTS)
        registers.update(self.registers)
        for name in registers:
            if name not in VDP2:
                raise ValueError("no VDP2 register %s" % name)
        for name in ("TVMD", "BKTAU", "BKTAL"):
            if name in self.registers:
                raise ValueError("%s is the harness's: the display and the back screen" % name)
        return registers


class Scene:
    """A scene: a VDP1 part, a VDP2 part, the back screen's colour (5 bits
    a component), and other memory records (address, bytes), written after
    the VDPs' memories and before the VDP2 registers."""

    def __init__(self, back, vdp1=None, vdp2=None, memory=()):
        self.back = tuple(back)
        self.vdp1 = vdp1 or Vdp1Part()
        self.vdp2 = vdp2 or Vdp2Part()
        self.memory = list(memory)

    def records(self):
        r = Records()
        # Every VDP2 register zeroed: the display off, every screen off.
        r.write(VDP2_REGS, [0] * VDP2_REGISTER_WORDS)
        registers = self.vdp2.resolved()
        # Colour RAM's mode before colour RAM itself.
        r.write(VDP2_REGS + VDP2["RAMCTL"], [registers.pop("RAMCTL")])
        for offset, data in self.vdp2.cram:
            if offset + len(data) > VDP2_CRAM_SIZE:
                raise ValueError("colour RAM holds %d bytes" % VDP2_CRAM_SIZE)
            r.write_bytes(VDP2_CRAM + offset, data)
        for offset, data in self.vdp2.vram:
            if offset + len(data) > VDP2_VRAM_SIZE:
                raise ValueError("VDP2 VRAM holds %d bytes" % VDP2_VRAM_SIZE)
            if offset < BACK_SLOT + 2 and offset + len(data) > BACK_SLOT:
                if not self.vdp2.shares_back_slot:
                    raise ValueError("VDP2 VRAM at 0x%X is the back screen's" % BACK_SLOT)
                before, after = data[:BACK_SLOT - offset], data[BACK_SLOT + 2 - offset:]
                if before:
                    r.write_bytes(VDP2_VRAM + offset, before)
                if after:
                    r.write_bytes(VDP2_VRAM + BACK_SLOT + 2, after)
                continue
            r.write_bytes(VDP2_VRAM + offset, data)
        r.write(VDP2_VRAM + BACK_SLOT, [0x0000])  # black until the scene stands
        r.write(VDP1_VRAM, self.vdp1.table())
        for offset, data in self.vdp1.vram:
            r.write_bytes(VDP1_VRAM + offset, data)
        # 16-bit frame buffer, 320 wide, a frame buffer change and erase
        # every field, erased to the transparent 0 over the whole screen;
        # drawing starts at each frame change (PTMR = 2), written last.
        r.write(VDP1_REGS + TVMR, [0x0000, 0x0000])
        r.write(VDP1_REGS + EWDR, [0x0000, 0x0000, (SCREEN_WIDTH // 8) << 9 | SCREEN_HEIGHT])
        r.write(VDP1_REGS + PTMR, [0x0002])
        for address, data in self.memory:
            r.write_bytes(address, data)
        for name, value in sorted(registers.items(), key=lambda item: VDP2[item[0]]):
            r.write(VDP2_REGS + VDP2[name], [value])
        back_word = BACK_SLOT // 2
        r.write(VDP2_REGS + VDP2["BKTAU"], [back_word >> 16 & 7, back_word & 0xFFFF])
        r.write(VDP2_REGS + VDP2["TVMD"], [TVMD_320x240])
        # The sprites drawn and shown before the back colour comes.
        r.frame_change()
        r.wait(VDP1_REGS + EDSR, EDSR_CEF, EDSR_CEF)
        r.frame_change()
        r.frame_change()
        red, green, blue = self.back
        r.write(VDP2_VRAM + BACK_SLOT, [0x8000 | blue << 10 | green << 5 | red])
        return r.end()


# --- The disc ------------------------------------------------------------------------------

class Tools:
    """The programs the harness runs, from the environment or PATH (Mednafen
    also from the games folder)."""

    def __init__(self, env=os.environ):
        self.sh_as = env.get("QUARVO_SH_AS") or "sh4-linux-gnu-as"
        self.sh_ld = env.get("QUARVO_SH_LD") or "sh4-linux-gnu-ld"
        self.sh_objcopy = env.get("QUARVO_SH_OBJCOPY") or "sh4-linux-gnu-objcopy"
        self.xvfb = env.get("QUARVO_XVFB") or "Xvfb"
        self.xdpyinfo = env.get("QUARVO_XDPYINFO") or "xdpyinfo"
        self.yabause = env.get("QUARVO_YABAUSE") or "yabause-qt"
        # Debian installs Mednafen in the games folder, which root's PATH
        # lacks.
        self.mednafen = env.get("QUARVO_MEDNAFEN") or shutil.which("mednafen") or "/usr/games/mednafen"


def assemble(tools, source, base, folder):
    """SH-2 code: source assembled for the SH-2 (the assembler refuses what
    only later SH cores have), big-endian, linked at base, as raw bytes."""
    stem = os.path.join(folder, Path(source).stem)
    for command in ([tools.sh_as, "--isa=sh2", "--big", "-o", stem + ".o", str(source)],
                    [tools.sh_ld, "-EB", "-e", "0x%X" % base, "-Ttext=0x%X" % base, "-o", stem + ".elf",
                     stem + ".o"],
                    [tools.sh_objcopy, "-O", "binary", stem + ".elf", stem + ".bin"]):
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode:
            raise SaturnError("%s failed:\n%s" % (" ".join(command), done.stdout.decode(errors="replace")))
    return Path(stem + ".bin").read_bytes()


def _text(text, size):
    data = text.encode("ascii")
    assert len(data) <= size
    return data + b" " * (size - len(data))


def _both32(value):
    return struct.pack("<I", value) + struct.pack(">I", value)


def _both16(value):
    return struct.pack("<H", value) + struct.pack(">H", value)


def _directory_record(name, sector, size, folder):
    length = 33 + len(name) + (1 - len(name) % 2)
    record = bytearray(length)
    record[0] = length
    record[2:10] = _both32(sector)
    record[10:18] = _both32(size)
    record[18:25] = bytes([126, 1, 1, 0, 0, 0, 0])  # 2026-01-01 00:00:00 GMT
    record[25] = 2 if folder else 0
    record[28:32] = _both16(1)
    record[32] = len(name)
    record[33:33 + len(name)] = name
    return bytes(record)


def disc_image(boot_code, program, load_address=0x06004000):
    """A minimal ISO 9660 image: in its system area the Saturn disc header
    (the BIOS copies its first 0x1000 bytes to 0x06002000 and starts them at
    their offset 0xE00, where boot_code stands), then the volume
    descriptors, the path tables, the root folder and one file, the
    program, which the BIOS loads at load_address as the first file."""
    header = bytearray(0x1000)
    header[0x00:0x60] = (_text("SEGA SEGASATURN", 16) + _text("SEGA TP QUARVO", 16) + _text("QUARVO", 10)
                         + _text("V1.000", 6) + _text("20260101", 8) + _text("CD-1/1", 8)
                         + _text("JTUBKAEL", 10) + _text("", 6) + _text("J", 16))
    header[0x60:0xD0] = _text("QUARVO VDP CHECK", 112)
    # Initial program size, stacks (0: the BIOS's), first read address and size.
    struct.pack_into(">IIIIII", header, 0xE0, len(header), 0, 0, 0, load_address, len(program))
    assert len(boot_code) <= len(header) - 0xE00
    header[0xE00:0xE00 + len(boot_code)] = boot_code

    pvd_sector, root_sector, file_sector = 16, 20, 21
    file_sectors = -(-len(program) // SECTOR)
    total = file_sector + file_sectors
    root = (_directory_record(b"\0", root_sector, SECTOR, True)
            + _directory_record(b"\1", root_sector, SECTOR, True)
            + _directory_record(b"0.BIN;1", file_sector, len(program), False))

    pvd = bytearray(SECTOR)
    pvd[0:7] = b"\x01CD001\x01"
    pvd[8:40] = _text("SEGA SEGASATURN", 32)
    pvd[40:72] = _text("QUARVO", 32)
    pvd[80:88] = _both32(total)
    pvd[120:124] = _both16(1)
    pvd[124:128] = _both16(1)
    pvd[128:132] = _both16(SECTOR)
    pvd[132:140] = _both32(10)  # the path table: the root folder alone
    pvd[140:144] = struct.pack("<I", 18)
    pvd[148:152] = struct.pack(">I", 19)
    pvd[156:190] = _directory_record(b"\0", root_sector, SECTOR, True)
    pvd[190:813] = b" " * (813 - 190)
    for at in (813, 830, 847, 864):
        pvd[at:at + 16] = b"0" * 16
    pvd[881] = 1
    terminator = b"\xffCD001\x01" + bytes(SECTOR - 7)
    path_l = struct.pack("<BBIH", 1, 0, root_sector, 1) + b"\0\0"
    path_m = struct.pack(">BBIH", 1, 0, root_sector, 1) + b"\0\0"

    def sector(data):
        return data + bytes(-len(data) % SECTOR)

    image = (bytes(header) + bytes(pvd_sector * SECTOR - len(header)) + bytes(pvd) + terminator
             + sector(path_l) + sector(path_m) + sector(root) + sector(program))
    assert len(image) == total * SECTOR
    return image


# --- Running an emulator -------------------------------------------------------------------

GRAB_INTERVAL = 0.02  # seconds between looks at the screen (grabs, or the recording)
DEADLINE = float(os.environ.get("QUARVO_SATURN_DEADLINE", "60"))


# The process groups of the X servers and emulators running now: each is a
# session of its own (so that a signal to the caller's group does not reach
# it), and end_all() ends them when the caller is stopped.
_running = set()
_running_lock = threading.Lock()


def _start(*args, **kwargs):
    with _running_lock:
        process = subprocess.Popen(*args, start_new_session=True, **kwargs)
        _running.add(process.pid)
        return process


def end_all():
    """SIGKILL to every group still running: for a signal handler of a
    caller that is being stopped."""
    for pid in list(_running):
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _stop(process, first, grace):
    """Ends a process and its group for sure: first the given signal, then,
    if it is still there after grace seconds, SIGKILL."""
    if process is None:
        return
    try:
        _stop_group(process, first, grace)
    finally:
        with _running_lock:
            _running.discard(process.pid)


def _stop_group(process, first, grace):
    for sig, wait in ((first, grace), (signal.SIGKILL, 30)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue
    raise SaturnError("process %d did not end after SIGKILL" % process.pid)


def five_bits(image):
    """An RGB image's pixels at 5 bits a component, row by row."""
    return list(image.point(lambda v: v >> 3).getdata())


EMULATORS = ("yabause", "mednafen")


def show(scene, folder, emulator, tools=None, deadline=DEADLINE):
    """Boots scene on the emulator (one of EMULATORS), in folder (which
    keeps the disc or the ROM, the settings, the logs and the last screen),
    and returns the settled screen as a list of 5-bit (r, g, b), row by
    row."""
    tools = tools or Tools()
    folder = Path(folder)
    if emulator == "yabause":
        return _show_yabause(scene, folder, tools, deadline)
    if emulator == "mednafen":
        return _show_mednafen(scene, folder, tools, deadline)
    raise ValueError("no emulator %r (%s)" % (emulator, ", ".join(EMULATORS)))


# --- yabause -------------------------------------------------------------------------------

INI = """[0.9.11]
Video\\VideoCore=2
Video\\WinWidth={w}
Video\\WinHeight={h}
Video\\Fullscreen=false
View\\Menubar=2
View\\Toolbar=2
General\\ShowFPS=false
""".format(w=SCREEN_WIDTH, h=SCREEN_HEIGHT)

SETTLED_GRABS = 3     # alike in a row


class _Grabber:
    """The screen through an X connection of the harness's own. The server
    answers a GetImage between two requests, and the emulator puts each
    frame in one: a grab never shows a frame half put."""

    def __init__(self, display):
        from Xlib import X, display as xdisplay  # python3-xlib
        self.zpixmap = X.ZPixmap
        self.connection = xdisplay.Display(display)
        screen = self.connection.screen()
        self.root = screen.root
        info = self.connection.display.info
        bits = {f.depth: f.bits_per_pixel for f in info.pixmap_formats}.get(screen.root_depth)
        visual = next(v for d in screen.allowed_depths for v in d.visuals if v.visual_id == screen.root_visual)
        if (screen.root_depth, bits, (visual.red_mask, visual.green_mask, visual.blue_mask)) != \
                (24, 32, (0xFF0000, 0xFF00, 0xFF)):
            raise SaturnError("the X server's screen is not 24-bit TrueColor in 32 bits")
        if (screen.width_in_pixels, screen.height_in_pixels) != (SCREEN_WIDTH, SCREEN_HEIGHT):
            raise SaturnError("the X server's screen is %d x %d" % (screen.width_in_pixels, screen.height_in_pixels))
        self.mode = "BGRX" if info.image_byte_order == X.LSBFirst else "XRGB"

    def grab(self):
        """The screen's bytes, 4 a pixel."""
        return self.root.get_image(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, self.zpixmap, 0xFFFFFFFF).data

    def picture(self, data):
        return Image.frombuffer("RGB", (SCREEN_WIDTH, SCREEN_HEIGHT), data, "raw", self.mode, SCREEN_WIDTH * 4, 1)

    def close(self):
        self.connection.close()


def _show_yabause(scene, folder, tools, deadline):
    program = assemble(tools, HERE / "copier.s", 0x06004000, folder)
    if len(program) % 4:
        raise SaturnError("the copier's records would not start on 4 bytes")
    boot = assemble(tools, HERE / "boot.s", 0x06002E00, folder)
    (folder / "disc.iso").write_bytes(disc_image(boot, program + scene.records()))
    home = folder / "home"
    (home / ".config" / "yabause" / "qt").mkdir(parents=True, exist_ok=True)
    (home / ".config" / "yabause" / "qt" / "yabause.ini").write_text(INI)
    runtime = home / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)

    end = time.monotonic() + deadline
    server = emulator = grabber = None
    logs = []
    try:
        # Xvfb picks a free display and writes its number to the pipe; with
        # -displayfd it takes no lock file, and what keeps two servers off
        # one number is its socket in the abstract namespace, whose bind
        # fails for the second (so no -nolisten local). It must not reset
        # when its last client leaves, as by default: the check that a
        # client connects would leave it resetting as the harness and the
        # emulator connect.
        read_end, write_end = os.pipe()
        xlog = open(folder / "xvfb.log", "wb")
        logs.append(xlog)
        server = _start(
            [tools.xvfb, "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT), "-nolisten", "tcp", "-nocursor", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=xlog, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                left = end - time.monotonic()
                if left <= 0 or not select.select([pipe], [], [], left)[0]:
                    raise SaturnError("Xvfb did not tell its display within %g s (%s)" % (deadline, xlog.name))
                more = pipe.read(64)
                if not more:
                    raise SaturnError("Xvfb ended before it told its display (%s)" % xlog.name)
                number += more
        display = ":" + number.decode().strip()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "DISPLAY": display,
               "XDG_CONFIG_HOME": str(home / ".config"), "XDG_DATA_HOME": str(home / "data"),
               "XDG_CACHE_HOME": str(home / "cache"), "XDG_RUNTIME_DIR": str(runtime),
               "QT_QPA_PLATFORM": "xcb", "SDL_AUDIODRIVER": "dummy", "LC_ALL": "C.UTF-8"}
        # A client that connects is the proof that the server takes clients.
        while subprocess.run([tools.xdpyinfo], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if server.poll() is not None:
                raise SaturnError("Xvfb ended (status %s): %s" % (server.returncode, xlog.name))
            if time.monotonic() > end:
                raise SaturnError("no client could connect to Xvfb on %s within %g s" % (display, deadline))
            time.sleep(GRAB_INTERVAL)

        elog = open(folder / "emulator.log", "wb")
        logs.append(elog)
        emulator = _start([tools.yabause, "-a", "-ns", "-i", str(folder / "disc.iso")], env=env,
                          stdin=subprocess.DEVNULL, stdout=elog, stderr=subprocess.STDOUT)
        grabber = _Grabber(display)
        last, alike, grabs = None, 0, 0
        while True:
            data = grabber.grab()
            grabs += 1
            alike = alike + 1 if data == last else 1
            last = data
            if alike >= SETTLED_GRABS:
                picture = grabber.picture(last)
                screen = five_bits(picture)
                if scene.back in screen:
                    picture.save(folder / "screen.png")
                    return screen
            if emulator.poll() is not None:
                raise SaturnError("the emulator ended (status %s) before the picture settled: %s"
                                  % (emulator.returncode, elog.name))
            if time.monotonic() > end:
                grabber.picture(last).save(folder / "screen.png")
                raise SaturnError("the picture did not settle with the back colour %r within %g s "
                                  "(%d grabs; the last is %s; the emulator's output is in %s)"
                                  % (scene.back, deadline, grabs, folder / "screen.png", elog.name))
            time.sleep(GRAB_INTERVAL)
    finally:
        # The emulator takes SIGTERM as a request to quit that it never acts
        # on: it has nothing to save, so SIGKILL at once. Xvfb ends on
        # SIGTERM and takes its lock and socket with it.
        if grabber is not None:
            grabber.close()
        _stop(emulator, signal.SIGKILL, 30)
        _stop(server, signal.SIGTERM, 10)
        for log in logs:
            log.close()


# --- Mednafen ------------------------------------------------------------------------------
#
# Mednafen needs no BIOS of Sega's: it boots whatever 512 KiB it is given as
# the BIOS, here a ROM made of the SH-2's vector table and the copier with
# its records, which the SH-2 starts at reset with nothing else run before
# it. It wants a game all the same: any small file whose name ends in .ss,
# which it maps as the ROM of a debugging cartridge of its own at
# 0x02000000 (whatever -ss.cart says), and which nothing here reads. A
# relative BIOS path is looked for in HOME's .mednafen/firmware: the ROM is
# given by its absolute path, and each run has a HOME of its own (Mednafen
# keeps a lock file and its settings there).
#
# The screen comes from its QuickTime recording (-qtrecord), a PNG for
# every frame it emulates, appended to the file as each frame ends; the
# video driver is SDL's dummy one, so no X server is needed. The recorded
# frame of a 320 x 240 display is 32 times as wide and twice as tall.

ROM_BYTES = 0x80000
ROM_START = 0x100          # the power-on reset's PC
ROM_STACK = 0x06100000     # and its stack pointer: the end of the high work RAM
RECORD_SCALE = (32, 2)
SETTLED_FRAMES = 3         # recorded frames alike in a row
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

MEDNAFEN_OPTIONS = [
    # The Saturn, Japanese, with no cartridge but the game's and the clock not set from the host's.
    "-force_module", "ss", "-ss.bios_sanity", "0", "-ss.cart", "none", "-ss.region_autodetect", "0",
    "-ss.region_default", "jp", "-ss.smpc.autortc", "0",
    # The display as it is, one recorded block per dot, every line from 0 to 239.
    "-video.driver", "softfb", "-sound", "0", "-ss.h_overscan", "0", "-ss.correct_aspect", "1",
    "-ss.xscale", "1", "-ss.yscale", "1", "-ss.videoip", "0", "-ss.stretch", "0", "-ss.slstart", "0",
    "-ss.slend", "239",
    # As fast as it goes, nothing written back to HOME.
    "-nothrottle", "1", "-autosave", "0",
]


def rom_image(program):
    """The 512 KiB ROM that Mednafen boots as the BIOS: the SH-2's vector
    table at 0 (the power-on and the manual reset: PC ROM_START, SP
    ROM_STACK), program (the copier linked at ROM_START, and its records)
    from ROM_START on, zeros to the end."""
    if ROM_START + len(program) > ROM_BYTES:
        raise ValueError("the scene needs %d bytes of ROM; it holds %d" % (ROM_START + len(program), ROM_BYTES))
    rom = bytearray(ROM_BYTES)
    struct.pack_into(">IIII", rom, 0, ROM_START, ROM_STACK, ROM_START, ROM_STACK)
    rom[ROM_START:ROM_START + len(program)] = program
    return bytes(rom)


def _png_end(data, start):
    """Where the PNG that starts at start ends (past its IEND chunk), or None
    while it is not whole in data."""
    at = start + len(PNG_SIGNATURE)
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        at += 12 + length
        if kind == b"IEND":
            return at if at <= len(data) else None
    return None


class _Recording:
    """The frames of Mednafen's recording as the file grows: each a PNG,
    whole in the file's media data, one after another."""

    def __init__(self, path):
        self.path = path
        self.read = 0          # bytes of the file read so far
        self.pending = b""     # of them, those past the last whole frame

    def frames(self):
        """The frames that came whole since the last call (PNG bytes)."""
        try:
            with open(self.path, "rb") as f:
                f.seek(self.read)
                more = f.read()
        except FileNotFoundError:
            return []
        self.read += len(more)
        self.pending += more
        out = []
        while True:
            start = self.pending.find(PNG_SIGNATURE)
            end = _png_end(self.pending, start) if start >= 0 else None
            if end is None:
                return out
            out.append(self.pending[start:end])
            self.pending = self.pending[end:]


def _recorded_screen(frame, log):
    """A recorded frame as the 320 x 240 picture it shows: its size must be
    the display's times RECORD_SCALE, every block of one colour."""
    with Image.open(io.BytesIO(frame)) as im:
        big = im.convert("RGB")
    sx, sy = RECORD_SCALE
    if big.size != (SCREEN_WIDTH * sx, SCREEN_HEIGHT * sy):
        raise SaturnError("Mednafen recorded frames of %d x %d, not %d x %d for a display of %d x %d "
                          "(its output is in %s)" % (big.width, big.height, SCREEN_WIDTH * sx, SCREEN_HEIGHT * sy,
                                                     SCREEN_WIDTH, SCREEN_HEIGHT, log))
    picture = big.resize((SCREEN_WIDTH, SCREEN_HEIGHT), Image.NEAREST)
    if picture.resize(big.size, Image.NEAREST).tobytes() != big.tobytes():
        raise SaturnError("Mednafen's recorded frame is not made of %d x %d blocks of one colour "
                          "(its output is in %s)" % (sx, sy, log))
    return picture


def _show_mednafen(scene, folder, tools, deadline):
    program = assemble(tools, HERE / "copier.s", ROM_START, folder)
    if len(program) % 4:
        raise SaturnError("the copier's records would not start on 4 bytes")
    rom = folder / "rom.bin"
    rom.write_bytes(rom_image(program + scene.records()))
    game = folder / "game.ss"
    game.write_bytes(bytes(16))
    home = folder / "home"
    home.mkdir(exist_ok=True)
    movie = folder / "screen.mov"
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "SDL_VIDEODRIVER": "dummy",
           "SDL_AUDIODRIVER": "dummy", "LC_ALL": "C.UTF-8"}
    end = time.monotonic() + deadline
    emulator = None
    log = open(folder / "emulator.log", "wb")
    try:
        emulator = _start([tools.mednafen, *MEDNAFEN_OPTIONS, "-ss.bios_jp", str(rom), "-ss.bios_na_eu", str(rom),
                           "-qtrecord", str(movie), "-qtrecord.vcodec", "png", str(game)],
                          env=env, cwd=folder, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        recording = _Recording(movie)
        last, alike, frames, checked = None, 0, 0, None
        while True:
            ended = emulator.poll() is not None
            for frame in recording.frames():
                frames += 1
                alike = alike + 1 if frame == last else 1
                last = frame
            # Only a frame that stands still is decoded, and only once.
            if alike >= SETTLED_FRAMES and last != checked:
                checked = last
                picture = _recorded_screen(last, log.name)
                screen = five_bits(picture)
                if scene.back in screen:
                    picture.save(folder / "screen.png")
                    return screen
            if ended:
                raise SaturnError("Mednafen ended (status %s) before the picture settled (%d frames): %s"
                                  % (emulator.returncode, frames, log.name))
            if time.monotonic() > end:
                shown = ""
                if last is not None:
                    _recorded_screen(last, log.name).save(folder / "screen.png")
                    shown = "; the last is %s" % (folder / "screen.png")
                raise SaturnError("the picture did not settle with the back colour %r within %g s "
                                  "(%d frames recorded in %s%s; Mednafen's output is in %s)"
                                  % (scene.back, deadline, frames, movie, shown, log.name))
            time.sleep(GRAB_INTERVAL)
    finally:
        # Nothing of the run is to be kept: SIGKILL at once.
        _stop(emulator, signal.SIGKILL, 30)
        log.close()


# --- What the screen must show -------------------------------------------------------------

class Picture:
    """A picture to place on the screen: width x height pixels, row by row,
    each a 5-bit (r, g, b) or None where it is transparent."""

    def __init__(self, width, height, pixels):
        assert len(pixels) == width * height
        self.width, self.height, self.pixels = width, height, list(pixels)

    @staticmethod
    def from_preview(path):
        """A quarvo preview PNG: alpha 0 is transparent, every other pixel
        the colour it shows."""
        with Image.open(path) as im:
            rgba = im.convert("RGBA")
            return Picture(rgba.width, rgba.height,
                           [None if a == 0 else (r >> 3, g >> 3, b >> 3) for r, g, b, a in rgba.getdata()])

    def at(self, x, y):
        return self.pixels[y * self.width + x]

    def crop(self, x, y, width, height):
        return Picture(width, height, [self.at(x + i, y + j) for j in range(height) for i in range(width)])

    def flipped(self, horizontal=False, vertical=False):
        return Picture(self.width, self.height,
                       [self.at(self.width - 1 - i if horizontal else i, self.height - 1 - j if vertical else j)
                        for j in range(self.height) for i in range(self.width)])


class Screen:
    """The 320 x 240 screen a scene must show: the back colour, and the
    pictures pasted over it."""

    def __init__(self, back):
        self.back = tuple(back)
        self.pixels = [self.back] * (SCREEN_WIDTH * SCREEN_HEIGHT)

    def paste(self, picture, x, y):
        for j in range(picture.height):
            sy = y + j
            if not 0 <= sy < SCREEN_HEIGHT:
                continue
            for i in range(picture.width):
                sx = x + i
                colour = picture.pixels[j * picture.width + i]
                if colour is not None and 0 <= sx < SCREEN_WIDTH:
                    self.pixels[sy * SCREEN_WIDTH + sx] = colour
        return self

    def save(self, path):
        im = Image.new("RGB", (SCREEN_WIDTH, SCREEN_HEIGHT))
        im.putdata([(r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2) for r, g, b in self.pixels])
        im.save(path)


def differences(got, want):
    """The pixels where two screens differ: (x, y, got, want)."""
    return [(n % SCREEN_WIDTH, n // SCREEN_WIDTH, g, w) for n, (g, w) in enumerate(zip(got, want.pixels))
            if g != w]


def describe(diffs, most=8):
    shown = ", ".join("%d,%d is %r, not %r" % d for d in diffs[:most])
    return "%d pixels differ: %s%s" % (len(diffs), shown, ", ..." if len(diffs) > most else "")


def free_colour(*pictures):
    """A 5-bit colour (not black, not white) that no picture uses: the back
    colour, so that a pixel wrongly left transparent, or wrongly drawn, is
    seen."""
    used = set()
    for picture in pictures:
        used.update(p for p in picture.pixels if p is not None)
    for n in range(1, 32 ** 3):
        colour = ((n * 7 + 3) % 31, (n * 13 + 17) % 31, (n * 5 + 11) % 31)
        if colour not in used and colour not in ((0, 0, 0), (31, 31, 31)):
            return colour
    raise ValueError("every colour is used")
