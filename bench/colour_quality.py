#!/usr/bin/env python3
"""Quality of the colour reduction beside ImageMagick and Pillow.

  colour_quality.py QUARVO_ART CONVERT WORK GAMES.txt PHOTO...

GAMES.txt lists candidate images of game data, one path a line; of those
with at least 1024 opaque pixels and more than 15 colours on the Saturn
grid, 48 are taken, evenly spaced in the list's sorted order. Every PHOTO
is taken.

For each image and each N (15 and 255), the same input goes to every side:
the image's opaque pixels (alpha of 128 or more, as the tool takes them),
each component rounded to the Saturn's 5 bits as the tool converts it
(shifted right by 3, then drawn as (c << 3) | (c >> 2)), laid out as an RGB
image (rows of the image's width; the last row filled up with the first
pixels again). Then:

  ours    quarvo-art --reduce --colours=N --dither=none, 4bit for N = 15 and
          8bit for 255 (--no-end-codes, so that every entry is a colour;
          --no-pad), its preview (-p) the picture measured;
  im      convert IN +dither -colors N OUT;
  pillow  Image.quantize(N, method=MEDIANCUT, dither=NONE) on the RGB image.

Every output is brought to the Saturn grid the same way (each component to
the nearest 5-bit level; ours is on it already), and measured against the
input as the mean per-pixel CIEDE2000 (sRGB, D65). The dithered results
(ours ordered and diffusion, ImageMagick's and Pillow's Floyd-Steinberg)
are measured apart with a blurred measure: both pictures blurred in linear
light by a Gaussian of sigma 1 pixel (a 7 x 7 kernel, edges repeated), as
the eye blurs neighbouring pixels at a viewing distance, then the mean
CIEDE2000.

Prints a table per N and the summary lines; exit status 0 whatever the
figures (bench/colours.sh states the targets).
"""
import os
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from PIL import Image

ART, CONVERT, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
GAMES, PHOTOS = sys.argv[4], sys.argv[5:]
SIZES = (15, 255)
GAME_IMAGES = 48


def to_grid_truncated(rgb):
    c = rgb.astype(np.uint16) >> 3
    return ((c << 3) | (c >> 2)).astype(np.uint8)


def to_grid_nearest(rgb):
    levels = np.array([(c << 3) | (c >> 2) for c in range(32)], dtype=np.int32)
    v = rgb.astype(np.int32)[..., None]
    nearest = np.argmin(np.abs(v - levels), axis=-1)  # the lower level on a tie
    return levels[nearest].astype(np.uint8)


def linear(rgb):
    x = rgb.astype(np.float64) / 255.0
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def lab_of_linear(lin):
    m = np.array([[0.4124564, 0.3575761, 0.1804375],
                  [0.2126729, 0.7151522, 0.0721750],
                  [0.0193339, 0.1191920, 0.9503041]])
    xyz = lin @ m.T
    xyz = xyz / np.array([0.95047, 1.0, 1.08883])
    e = 216 / 24389
    k = 24389 / 27
    f = np.where(xyz > e, np.cbrt(xyz), (k * xyz + 16) / 116)
    L = 116 * f[..., 1] - 16
    a = 500 * (f[..., 0] - f[..., 1])
    b = 200 * (f[..., 1] - f[..., 2])
    return np.stack([L, a, b], axis=-1)


def ciede2000(lab1, lab2):
    L1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    L2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]
    C1 = np.hypot(a1, b1)
    C2 = np.hypot(a2, b2)
    Cm = (C1 + C2) / 2
    G = 0.5 * (1 - np.sqrt(Cm ** 7 / (Cm ** 7 + 25.0 ** 7)))
    a1p, a2p = (1 + G) * a1, (1 + G) * a2
    C1p, C2p = np.hypot(a1p, b1), np.hypot(a2p, b2)
    h1p = np.degrees(np.arctan2(b1, a1p)) % 360
    h2p = np.degrees(np.arctan2(b2, a2p)) % 360
    dLp = L2 - L1
    dCp = C2p - C1p
    dh = h2p - h1p
    dh = np.where(dh > 180, dh - 360, np.where(dh < -180, dh + 360, dh))
    dh = np.where(C1p * C2p == 0, 0, dh)
    dHp = 2 * np.sqrt(C1p * C2p) * np.sin(np.radians(dh / 2))
    Lm = (L1 + L2) / 2
    Cmp = (C1p + C2p) / 2
    hs = h1p + h2p
    hm = np.where(C1p * C2p == 0, hs,
                  np.where(np.abs(h1p - h2p) <= 180, hs / 2,
                           np.where(hs < 360, (hs + 360) / 2, (hs - 360) / 2)))
    T = (1 - 0.17 * np.cos(np.radians(hm - 30)) + 0.24 * np.cos(np.radians(2 * hm))
         + 0.32 * np.cos(np.radians(3 * hm + 6)) - 0.20 * np.cos(np.radians(4 * hm - 63)))
    dtheta = 30 * np.exp(-(((hm - 275) / 25) ** 2))
    Rc = 2 * np.sqrt(Cmp ** 7 / (Cmp ** 7 + 25.0 ** 7))
    Sl = 1 + 0.015 * (Lm - 50) ** 2 / np.sqrt(20 + (Lm - 50) ** 2)
    Sc = 1 + 0.045 * Cmp
    Sh = 1 + 0.015 * Cmp * T
    Rt = -np.sin(np.radians(2 * dtheta)) * Rc
    return np.sqrt((dLp / Sl) ** 2 + (dCp / Sc) ** 2 + (dHp / Sh) ** 2
                   + Rt * (dCp / Sc) * (dHp / Sh))


def blur_linear(rgb):
    """A Gaussian of sigma 1 in linear light, 7 taps each way, edges repeated."""
    x = np.arange(-3, 4)
    k = np.exp(-x * x / 2.0)
    k /= k.sum()
    lin = linear(rgb)
    for axis in (0, 1):
        pad = [(0, 0)] * 3
        pad[axis] = (3, 3)
        p = np.pad(lin, pad, mode="edge")
        n = lin.shape[axis]
        lin = sum(k[i] * np.take(p, range(i, i + n), axis=axis) for i in range(7))
    return lin


def mean_de(a, b):
    return float(ciede2000(lab_of_linear(linear(a)), lab_of_linear(linear(b))).mean())


def mean_de_blurred(a, b):
    return float(ciede2000(lab_of_linear(blur_linear(a)), lab_of_linear(blur_linear(b))).mean())


def prepare(path, out):
    im = Image.open(path)
    im.load()
    rgba = np.asarray(im.convert("RGBA"))
    h, w = rgba.shape[:2]
    opaque = rgba[..., 3] >= 128
    px = to_grid_truncated(rgba[..., :3][opaque])
    if len(px) == 0:
        return None
    if opaque.all():
        strip = px.reshape(h, w, 3)
    else:
        rows = -(-len(px) // w)
        fill = rows * w - len(px)
        px = np.concatenate([px, np.resize(px, (fill, 3))]) if fill else px
        strip = px.reshape(rows, w, 3)
    Image.fromarray(strip, "RGB").save(out)
    colours = len(np.unique(strip.reshape(-1, 3), axis=0))
    return strip, colours


def read_rgb(path):
    return np.asarray(Image.open(path).convert("RGB"))


def one(job):
    i, path = job
    d = os.path.join(WORK, str(i))
    os.makedirs(d, exist_ok=True)
    src = os.path.join(d, "in.png")
    prepared = prepare(path, src)
    if prepared is None:
        return None
    strip, colours = prepared
    row = {"name": os.path.basename(path), "pixels": strip.shape[0] * strip.shape[1],
           "colours": colours}
    pil = Image.open(src).convert("RGB")
    for n in SIZES:
        if colours <= n:
            continue
        for dither in ("none", "ordered", "diffusion"):
            o = os.path.join(d, f"ours{n}{dither}.png")
            subprocess.run([ART, "-f", "4bit" if n <= 15 else "8bit", "--no-end-codes", "--no-pad",
                            "--reduce", f"--colours={n}", f"--dither={dither}", "-o", o + ".bin", "-p", o, src],
                           check=True, stderr=subprocess.DEVNULL)
            got = read_rgb(o)
            if dither == "none":
                row[f"ours{n}"] = mean_de(strip, got)
                row[f"ours{n}colours"] = len(np.unique(got.reshape(-1, 3), axis=0))
            row[f"ours{n}{dither}B"] = mean_de_blurred(strip, got)
        for dither, flag in (("none", ["+dither"]), ("fs", ["-dither", "FloydSteinberg"])):
            o = os.path.join(d, f"im{n}{dither}.png")
            subprocess.run([CONVERT, src] + flag + ["-colors", str(n), o], check=True)
            got = to_grid_nearest(read_rgb(o))
            if dither == "none":
                row[f"im{n}"] = mean_de(strip, got)
            row[f"im{n}{dither}B"] = mean_de_blurred(strip, got)
        # Pillow dithers only when mapping to a palette it is given: its
        # median cut's palette, mapped again with Floyd-Steinberg.
        q = pil.quantize(n, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        got = to_grid_nearest(np.asarray(q.convert("RGB")))
        row[f"pil{n}"] = mean_de(strip, got)
        row[f"pil{n}noneB"] = mean_de_blurred(strip, got)
        fs = pil.quantize(palette=q, dither=Image.Dither.FLOYDSTEINBERG)
        row[f"pil{n}fsB"] = mean_de_blurred(strip, to_grid_nearest(np.asarray(fs.convert("RGB"))))
    return row


def worth(path):
    try:
        rgba = np.asarray(Image.open(path).convert("RGBA"))
    except Exception:
        return False
    px = to_grid_truncated(rgba[..., :3][rgba[..., 3] >= 128])
    return len(px) >= 1024 and len(np.unique(px, axis=0)) > 15


def main():
    with open(GAMES) as f:
        candidates = sorted(line.strip() for line in f if line.strip())
    with ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        fit = [p for p, ok in zip(candidates, pool.map(worth, candidates, chunksize=16)) if ok]
    step = max(1, len(fit) // GAME_IMAGES)
    games = fit[::step][:GAME_IMAGES]
    print(f"game images: {len(games)} of {len(fit)} that have at least 1024 opaque pixels and more "
          f"than 15 colours ({len(candidates)} candidates); photos: {len(PHOTOS)}")
    jobs = list(enumerate(games + PHOTOS))
    with ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        rows = [r for r in pool.map(one, jobs) if r is not None]
    for n in SIZES:
        rs = [r for r in rows if f"ours{n}" in r]
        if not rs:
            continue
        print(f"\nN = {n}: {len(rs)} images with more than {n} colours; mean CIEDE2000 per pixel, no dither")
        print(f"{'image':34} {'pixels':>8} {'colours':>7} {'ours':>6} {'IM':>6} {'Pillow':>6} {'ours/best':>9}")
        worst = 0.0
        for r in rs:
            best = min(r[f"im{n}"], r[f"pil{n}"])
            ratio = r[f"ours{n}"] / best if best > 0 else (1.0 if r[f"ours{n}"] == 0 else float("inf"))
            worst = max(worst, ratio)
            print(f"{r['name'][:34]:34} {r['pixels']:8} {r['colours']:7} {r[f'ours{n}']:6.3f} "
                  f"{r[f'im{n}']:6.3f} {r[f'pil{n}']:6.3f} {ratio:9.3f}")
        mean = lambda k: sum(r[k] for r in rs) / len(rs)
        print(f"{'mean over the images':34} {'':8} {'':7} {mean(f'ours{n}'):6.3f} {mean(f'im{n}'):6.3f} "
              f"{mean(f'pil{n}'):6.3f}")
        print(f"worst image, ours / the better of the two: {worst:.3f}")
        over = [r['name'] for r in rs if r[f"ours{n}"] > 1.10 * min(r[f"im{n}"], r[f"pil{n}"])]
        print(f"images more than 10% worse than the better: {len(over)} {' '.join(over[:10])}")
        print(f"\nN = {n}, blurred measure (sigma 1 px in linear light), means over the images:")
        for k, label in ((f"ours{n}noneB", "ours, no dither"), (f"ours{n}orderedB", "ours, ordered (8x8 Bayer)"),
                         (f"ours{n}diffusionB", "ours, diffusion (Floyd-Steinberg, serpentine)"),
                         (f"im{n}noneB", "ImageMagick +dither"), (f"im{n}fsB", "ImageMagick -dither FloydSteinberg"),
                         (f"pil{n}noneB", "Pillow, no dither"), (f"pil{n}fsB", "Pillow, Floyd-Steinberg")):
            print(f"  {label:48} {mean(k):6.3f}")


if __name__ == "__main__":
    main()
