// The score page in a real browser, headless Chromium, in one session:
// it loads without an error and asks for nothing from outside; its roll has
// one shape per note where the score puts it; its own sound, rendered
// offline, matches the sound file render writes; its player moves, pauses
// and starts from a bar clicked; it fits a phone; and a screenshot shows
// the legend and the notes.
//
//   node score_page_test.mjs ZRKFILE DATA_DIR [--screenshot OUT.png]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { Browser, sleep } from "./devtools.mjs";

const [zrkfile, data_dir] = process.argv.slice(2);
const shot_at = process.argv.indexOf("--screenshot");
const screenshot_out = shot_at > 0 ? process.argv[shot_at + 1] : null;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "zrk-page-test-"));

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) ++failures;
}

// The score's page, its sound file and its MIDI file as midicsv lists it.
const score = path.join(data_dir, "TWINKLE.ZRK");
const page_file = path.join(work, "twinkle.html");
const wav_file = path.join(work, "twinkle.wav");
execFileSync(zrkfile, ["render", score, "-o", page_file]);
execFileSync(zrkfile, ["render", score, "-o", wav_file]);
execFileSync(zrkfile, ["export", score, "-o", path.join(work, "twinkle.mid")]);
const csv = execFileSync("midicsv", [path.join(work, "twinkle.mid")]).toString();

// The score's notes from the MIDI file: start tick, channel (1 or 2) and note.
function midi_notes(text) {
  const notes = [];
  for (const line of text.split("\n")) {
    const f = line.split(",").map((s) => s.trim());
    if (f[2] === "Note_on_c" && Number(f[5]) > 0) {
      notes.push({ tick: Number(f[1]), channel: Number(f[3]) + 1, note: Number(f[4]) });
    }
  }
  return notes;
}

function read_wav(file) {
  const bytes = fs.readFileSync(file);
  let at = 12;
  let format = null;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString("ascii", at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === "fmt ") {
      format = { channels: bytes.readUInt16LE(at + 10), rate: bytes.readUInt32LE(at + 12) };
    } else if (id === "data") {
      const frames = size / 2 / format.channels;
      const channels = [];
      for (let c = 0; c < format.channels; ++c) {
        const samples = new Float64Array(frames);
        for (let i = 0; i < frames; ++i) samples[i] = bytes.readInt16LE(at + 8 + 2 * (i * format.channels + c));
        channels.push(samples);
      }
      return { rate: format.rate, channels };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`no samples in ${file}`);
}

function pcm_of_base64(text) {
  const bytes = Buffer.from(text, "base64");
  const samples = new Float64Array(bytes.length / 2);
  for (let i = 0; i < samples.length; ++i) samples[i] = bytes.readInt16LE(2 * i);
  return samples;
}

// Where sound starts after a silence of at least 5 ms, in seconds.
function onsets(samples, rate) {
  const threshold = 300;
  const quiet = Math.round(0.005 * rate);
  const out = [];
  let silent = quiet;
  for (let i = 0; i < samples.length; ++i) {
    if (Math.abs(samples[i]) < threshold) {
      ++silent;
    } else {
      if (silent >= quiet) out.push(i / rate);
      silent = 0;
    }
  }
  return out;
}

// The power of a frequency over samples [from, to) (Goertzel).
function power_at(samples, from, to, hz, rate) {
  const coeff = 2 * Math.cos((2 * Math.PI * hz) / rate);
  let s1 = 0;
  let s2 = 0;
  for (let i = from; i < to; ++i) {
    const s0 = samples[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}
const frequency = (midi) => 440 * Math.pow(2, (midi - 69) / 12);
function strongest_note(samples, from, to, rate) {
  let best = 0;
  let best_power = -1;
  for (let note = 24; note < 108; ++note) {
    const p = power_at(samples, from, to, frequency(note), rate);
    if (p > best_power) {
      best_power = p;
      best = note;
    }
  }
  return best;
}
const rms = (samples, from, to) => {
  let sum = 0;
  for (let i = from; i < to; ++i) sum += samples[i] * samples[i];
  return Math.sqrt(sum / Math.max(1, to - from));
};

// A PNG screenshot as RGB rows (8-bit colour, with or without alpha).
function decode_png(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let colour_type = 0;
  const idat = [];
  while (at < bytes.length) {
    const size = bytes.readUInt32BE(at);
    const type = bytes.toString("ascii", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + size);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      colour_type = body[9];
    } else if (type === "IDAT") {
      idat.push(body);
    }
    at += 12 + size;
  }
  const channels = colour_type === 6 ? 4 : 3;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 255;
    }
  }
  return { width, height, at: (x, y) => [0, 1, 2].map((k) => pixels[y * stride + x * channels + k]) };
}

const browser = Browser.launch(process.env.CHROMIUM || "chromium");
try {
  const page = await browser.new_page();
  const errors = [];
  const requests = [];
  page.on("Runtime.consoleAPICalled", (p) => {
    if (p.type === "error" || p.type === "warning") errors.push(p.args.map((a) => a.value ?? a.description).join(" "));
  });
  page.on("Runtime.exceptionThrown", (p) => errors.push(p.exceptionDetails.exception?.description ?? p.exceptionDetails.text));
  page.on("Log.entryAdded", (p) => {
    if (p.entry.level === "error") errors.push(p.entry.text);
  });
  page.on("Network.requestWillBeSent", (p) => requests.push(p.request.url));
  for (const domain of ["Page", "Runtime", "Log", "Network"]) await page.send(`${domain}.enable`);
  await page.send("Emulation.setDeviceMetricsOverride", { width: 1200, height: 900, deviceScaleFactor: 1, mobile: false });
  const page_url = "file://" + page_file;
  await page.navigate(page_url);
  await sleep(300);

  // Nothing but the page itself is asked for.
  const outside = requests.filter((url) => url !== page_url && !url.startsWith("data:"));
  check(outside.length === 0, `no request but the page itself (${outside.join(", ") || requests.length + " in all"})`);
  check(errors.length === 0, `no console error (${errors.join("; ")})`);

  // One outlined shape per note of the score, at its step and pitch: in one
  // timeline a step is 4 pixels from x = 40, a semitone 6 pixels up.
  const shapes = await page.evaluate(`[...document.querySelectorAll("#roll-svg rect.note")].map((r) => ({
      kind: r.classList[1], x: Number(r.getAttribute("x")), y: Number(r.getAttribute("y")),
      bar: Number(r.dataset.bar), step: Number(r.dataset.step), note: Number(r.dataset.note) }))`);
  const notes = midi_notes(csv);
  const outlined = shapes.filter((s) => s.kind === "s0" || s.kind === "s1");
  check(notes.length > 40 && outlined.length === notes.length, `one outline per score note (${outlined.length} of ${notes.length})`);
  const bases = new Set();
  let misplaced = 0;
  for (const n of notes) {
    const x = 40 + (n.tick / 12) * 4 + 0.5;
    const kind = n.channel === 1 ? "s0" : "s1";
    const match = outlined.find((s) => s.kind === kind && s.x === x && s.note === n.note);
    if (!match) ++misplaced;
    else bases.add(match.y + 6 * n.note);
  }
  check(misplaced === 0 && bases.size === 1, `every score note at its step and pitch (${misplaced} misplaced, ${bases.size} pitch scales)`);
  // One filled shape at the start of every tone the player plays, in its
  // voice's colour, at its step and pitch.
  const player = await page.evaluate(`JSON.parse(document.getElementById("score-data").textContent)`);
  let tone_missing = 0;
  let tone_count = 0;
  for (let v = 0; v < 2; ++v) {
    for (const [start, , midi] of player.voices[v]) {
      ++tone_count;
      const step = player.stepStart.findIndex((t) => Math.abs(t - start) < 1e-5);
      const x = 40 + step * 4;
      if (!shapes.some((sh) => sh.kind === `v${v + 1}` && sh.x === x && sh.note === midi)) ++tone_missing;
    }
  }
  check(tone_count > 50 && tone_missing === 0, `a filled shape at the start of each of ${tone_count} tones (${tone_missing} missing)`);

  // The page's own sound against the sound file.
  const wav = read_wav(wav_file);
  const offline = await page.evaluate(`scorePage.renderOffline(${wav.rate})`);
  const heard = offline.channels.map(pcm_of_base64);
  check(Math.abs(heard[0].length - wav.channels[0].length) <= 1, `the same length (${heard[0].length} and ${wav.channels[0].length} frames)`);
  let all_onsets = 0;
  for (let c = 0; c < 2; ++c) {
    const a = onsets(wav.channels[c], wav.rate);
    const b = onsets(heard[c], wav.rate);
    all_onsets += a.length;
    let worst = 0;
    for (let i = 0; i < Math.min(a.length, b.length); ++i) worst = Math.max(worst, Math.abs(a[i] - b[i]));
    check(a.length >= 1 && a.length === b.length && worst <= 0.002,
      `channel ${c + 1}: the same ${a.length} onsets after silence (page ${b.length}), at most ${(worst * 1000).toFixed(2)} ms apart`);
  }
  check(all_onsets > 10, `onsets enough to compare (${all_onsets})`);
  // At the middle of every tone, each channel's strongest pitch is that
  // voice's note in both, and the other voice's channel does not carry it.
  let pitch_wrong = 0;
  let apart_wrong = 0;
  let tones = 0;
  for (let v = 0; v < 2; ++v) {
    for (const [start, end, midi] of player.voices[v]) {
      if (end - start < 0.06) continue;
      const from = Math.round((start + 0.015) * wav.rate);
      const to = Math.round((end - 0.015) * wav.rate);
      ++tones;
      const in_file = strongest_note(wav.channels[v], from, to, wav.rate);
      const in_page = strongest_note(heard[v], from, to, wav.rate);
      if (in_file !== midi || in_page !== midi) ++pitch_wrong;
      // The other channel carries no more of this voice's pitch than the
      // file's does, where the voices are hard left and right (the other
      // voice's overtones may fall on it).
      const own = power_at(heard[v], from, to, frequency(midi), wav.rate);
      const leak = power_at(heard[1 - v], from, to, frequency(midi), wav.rate);
      const file_leak = power_at(wav.channels[1 - v], from, to, frequency(midi), wav.rate);
      const file_own = power_at(wav.channels[v], from, to, frequency(midi), wav.rate);
      if (leak / own > 2 * (file_leak / file_own) + 0.001) ++apart_wrong;
    }
  }
  check(tones > 50 && pitch_wrong === 0, `the same pitch in file and page for each of ${tones} tones (${pitch_wrong} differ)`);
  check(apart_wrong === 0, `voice 1 left and voice 2 right, apart (${apart_wrong} tones in the other channel)`);
  const level = rms(heard[0], 0, heard[0].length) / rms(wav.channels[0], 0, wav.channels[0].length);
  check(level > 0.5 && level < 2, `a level near the file's (${level.toFixed(2)} of it)`);

  // The player: a click on Play moves the playhead, Space pauses it, a click
  // on bar 5 plays from there, Home goes back.
  const centre = async (selector) =>
    page.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
  const state = () => page.evaluate("scorePage.state()");
  // Polls an expression of the page until it is true or `ms` have passed; a
  // busy machine may take a while to lay out or to play.
  const until = async (expression, ms) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (await page.evaluate(expression)) return true;
      await sleep(50);
    }
    return false;
  };
  const [px, py] = await centre("#play");
  await page.click(px, py);
  await until("scorePage.state().time > 0.3", 8000);
  let s = await state();
  check(s.playing && s.time > 0.2 && s.x > 40, `Play moves the playhead (at ${s.time.toFixed(2)} s, x ${s.x.toFixed(0)})`);
  const shown = await page.evaluate(`document.getElementById("where").textContent`);
  check(/^bar 1\/13 {2}0:00\.\d \/ 0:26\.6$/.test(shown), `bar and time shown ("${shown}")`);
  await page.key("Space", " ", 32);
  await sleep(100);
  const paused = await state();
  await sleep(400);
  s = await state();
  check(!paused.playing && s.time === paused.time, `Space pauses (at ${paused.time.toFixed(2)} s)`);
  const bar5 = await page.evaluate(`(() => { const svg = document.getElementById("roll-svg").getBoundingClientRect();
      const d = JSON.parse(document.getElementById("score-data").textContent);
      return [svg.left + d.barX[4] + 20, svg.top + 200, d.barStart[4]]; })()`);
  await page.click(bar5[0], bar5[1]);
  await sleep(300);
  s = await state();
  check(s.playing && s.bar === 5 && s.time >= bar5[2], `a click on bar 5 plays from there (bar ${s.bar}, ${s.time.toFixed(2)} s from ${bar5[2].toFixed(2)})`);
  await page.key("Home", "Home", 36);
  await sleep(150);
  s = await state();
  check(s.time < 1.0 && s.time < bar5[2], `Home goes back to the start (${s.time.toFixed(2)} s)`);
  await page.key("Space", " ", 32);

  // On a phone the page fits its width and the roll scrolls sideways; the
  // playhead keeps itself in view as it goes.
  await page.send("Emulation.setDeviceMetricsOverride", { width: 390, height: 800, deviceScaleFactor: 2, mobile: true });
  await until("window.innerWidth === 390 && document.getElementById('roll').clientWidth < 390", 5000);
  const phone = await page.evaluate(`(() => { const roll = document.getElementById("roll");
      return { page: document.documentElement.scrollWidth, roll: roll.scrollWidth, view: roll.clientWidth }; })()`);
  check(phone.page <= 391 && phone.roll > phone.view, `a phone's width holds the page, the roll scrolls (${JSON.stringify(phone)})`);
  await page.evaluate(`document.getElementById("roll").scrollLeft = 0`);
  const late = await page.evaluate(`(() => { const svg = document.getElementById("roll-svg").getBoundingClientRect();
      const d = JSON.parse(document.getElementById("score-data").textContent);
      return [svg.left + d.barX[2] + 20, svg.top + 200]; })()`);
  await page.click(late[0], late[1]);
  // From bar 3 the playhead passes the phone's width within a second and a half.
  await until(`(() => { const roll = document.getElementById("roll");
      const x = Number(document.getElementById("playhead").getAttribute("x1"));
      return x > roll.clientWidth && roll.scrollLeft > 0; })()`, 8000);
  const view = await page.evaluate(`(() => { const roll = document.getElementById("roll");
      const x = Number(document.getElementById("playhead").getAttribute("x1"));
      return { x, left: roll.scrollLeft, width: roll.clientWidth }; })()`);
  check(view.left > 0 && view.x >= view.left && view.x <= view.left + view.width,
    `the playhead keeps itself in view (x ${view.x.toFixed(0)} in ${view.left}..${view.left + view.width})`);
  await page.key("Space", " ", 32);

  // A screenshot at a desktop's width: the legend's colours and the notes.
  await page.send("Emulation.setDeviceMetricsOverride", { width: 1200, height: 760, deviceScaleFactor: 1, mobile: false });
  await page.evaluate(`(() => { document.getElementById("roll").scrollLeft = 0; scorePage.state(); })()`);
  await page.key("Home", "Home", 36);
  await sleep(300);
  const shot = Buffer.from((await page.send("Page.captureScreenshot", { format: "png" })).data, "base64");
  const image = decode_png(shot);
  const legend_box = await page.evaluate(`(() => { const r = document.getElementById("roll-svg").getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.top)]; })()`);
  const count = (colour, y1, y2) => {
    let n = 0;
    for (let y = Math.max(0, y1); y < Math.min(image.height, y2); ++y) {
      for (let x = 0; x < image.width; ++x) {
        const p = image.at(x, y);
        if (p[0] === colour[0] && p[1] === colour[1] && p[2] === colour[2]) ++n;
      }
    }
    return n;
  };
  const legend_top = legend_box[1];
  const colours = { "voice 1": [30, 100, 220], "voice 2": [235, 120, 20], both: [140, 60, 160], "track 0": [10, 30, 90], "track 1": [120, 45, 0] };
  for (const [name, colour] of Object.entries(colours)) {
    check(count(colour, legend_top, legend_top + 30) >= 20, `the legend shows ${name}`);
  }
  check(count(colours["voice 1"], legend_top + 30, image.height) > 500 && count(colours["voice 2"], legend_top + 30, image.height) > 500,
    "the notes of both voices show in the roll");
  if (screenshot_out) fs.writeFileSync(screenshot_out, shot);
  check(errors.length === 0, `still no console error (${errors.join("; ")})`);
} catch (e) {
  check(false, `the session ran through: ${e.stack}\n${browser.stderr.slice(-2000)}`);
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures === 0 ? "all checks passed" : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
