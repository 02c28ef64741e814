// The score page's player: the two voices as square waves through Web Audio,
// from the tones the page carries (the same tones, timing, pitches and fades
// as the rendered sound file), with a playhead over the roll.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("score-data").textContent);
  const scroller = document.getElementById("roll");
  const playhead = document.getElementById("playhead");
  const button = document.getElementById("play");
  const where = document.getElementById("where");

  const frequency = (midi) => 440 * Math.pow(2, (midi - 69) / 12);

  // Schedules every tone that sounds from `from` seconds of the piece on,
  // to start at context time `at`, into `out` (a two-input merger: voice 1
  // left, voice 2 right). Returns the sources, so that they can be stopped.
  function schedule(context, out, from, at) {
    const rate = context.sampleRate;
    const ramp = data.ramp;
    const frame = (s) => Math.round(s * rate) / rate;
    const length = frame(data.length);
    const highest = 0.45 * rate;
    const sources = [];
    data.voices.forEach((tones, voice) => {
      for (const [start_s, end_s, midi] of tones) {
        const hz = frequency(midi);
        if (hz >= highest) continue;
        const start = frame(start_s);
        // A tone lasting to the end fades out before it, as in the file.
        const release = Math.max(start, Math.min(frame(end_s), length - 1 / rate - ramp));
        if (release + ramp <= from) continue;
        const held = Math.min(1, (release - start) / ramp);
        const t = (s) => at + s - from;
        const osc = context.createOscillator();
        osc.type = "square";
        osc.frequency.value = hz;
        const gain = context.createGain();
        const g = gain.gain;
        if (start >= from) {
          g.setValueAtTime(0, t(start));
          g.linearRampToValueAtTime(data.level * held, t(Math.min(start + ramp, release)));
        } else {
          // Started before the point played from: it comes in at once.
          g.setValueAtTime(0, at);
          g.linearRampToValueAtTime(data.level * held, at + ramp);
        }
        g.setValueAtTime(data.level * held, Math.max(at + ramp, t(release)));
        g.linearRampToValueAtTime(0, Math.max(at + 2 * ramp, t(release + ramp)));
        osc.connect(gain);
        gain.connect(out, 0, voice);
        const begin = Math.max(at, t(start));
        osc.start(begin);
        osc.stop(Math.max(begin, t(release + ramp)) + 0.01);
        sources.push(osc);
      }
    });
    return sources;
  }

  // The piece rendered without a speaker, for a check of what is heard:
  // both channels as 16-bit samples in base64.
  async function render_offline(rate) {
    const frames = Math.max(1, Math.round(data.length * rate));
    const context = new OfflineAudioContext(2, frames, rate);
    const merger = context.createChannelMerger(2);
    merger.connect(context.destination);
    schedule(context, merger, 0, 0);
    const buffer = await context.startRendering();
    const channels = [buffer.getChannelData(0), buffer.getChannelData(1)];
    const out = [];
    for (const samples of channels) {
      const pcm = new Int16Array(samples.length);
      for (let i = 0; i < samples.length; ++i) {
        pcm[i] = Math.max(-32767, Math.min(32767, Math.round(samples[i] * 32767)));
      }
      const bytes = new Uint8Array(pcm.buffer);
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      out.push(btoa(text));
    }
    return { rate, frames, channels: out };
  }

  // Where a time of the piece is on the roll, from the start of its step.
  function x_of_time(time) {
    const steps = data.stepStart;
    let lo = 0;
    let hi = steps.length - 1;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (steps[mid] <= time) lo = mid;
      else hi = mid;
    }
    const span = steps[hi] - steps[lo];
    const within = span > 0 ? Math.min(1, Math.max(0, (time - steps[lo]) / span)) : 0;
    return data.left + (lo + within) * data.stepWidth;
  }

  function bar_of_time(time) {
    let bar = 0;
    while (bar + 1 < data.barStart.length - 1 && data.barStart[bar + 1] <= time) ++bar;
    return bar;
  }

  const clock = (s) => {
    const m = Math.floor(s / 60);
    const rest = (s - m * 60).toFixed(1).padStart(4, "0");
    return m + ":" + rest;
  };

  let context = null;
  let merger = null;
  let sources = [];
  let playing = false;
  let position = 0; // seconds of the piece, while paused
  let started_at = 0; // context time that position 0 of this run plays at

  // Until the sound starts, a short moment after a play, the playhead waits
  // where it is played from.
  function now() {
    if (!playing) return position;
    return Math.min(data.length, Math.max(position, context.currentTime - started_at));
  }

  function show(time) {
    const x = x_of_time(time);
    playhead.setAttribute("x1", x);
    playhead.setAttribute("x2", x);
    const bars = data.barStart.length - 1;
    where.textContent =
      "bar " + (data.firstBar + bar_of_time(time) + 1) + "/" + (data.firstBar + bars) + "  " +
      clock(time) + " / " + clock(data.length);
    // The playhead keeps itself in view.
    const view_left = scroller.scrollLeft;
    const view_right = view_left + scroller.clientWidth;
    if (x < view_left + 20 || x > view_right - 20) {
      scroller.scrollLeft = Math.max(0, x - scroller.clientWidth / 4);
    }
  }

  function stop_sources() {
    for (const s of sources) {
      try {
        s.stop();
      } catch (e) {
        // Already stopped.
      }
    }
    sources = [];
  }

  function play_from(time) {
    if (!context) {
      context = new AudioContext();
      merger = context.createChannelMerger(2);
      merger.connect(context.destination);
    }
    stop_sources();
    if (context.state === "suspended") context.resume();
    const at = context.currentTime + 0.05;
    sources = schedule(context, merger, time, at);
    started_at = at - time;
    position = time;
    playing = true;
    button.textContent = "Pause";
    requestAnimationFrame(tick);
  }

  function pause() {
    if (!playing) return;
    position = now();
    playing = false;
    stop_sources();
    button.textContent = "Play";
    show(position);
  }

  function tick() {
    if (!playing) return;
    const time = now();
    show(Math.max(0, time));
    if (time >= data.length) {
      playing = false;
      position = 0;
      button.textContent = "Play";
      return;
    }
    requestAnimationFrame(tick);
  }

  function toggle() {
    if (playing) pause();
    else play_from(position >= data.length ? 0 : position);
  }

  button.addEventListener("click", toggle);
  document.addEventListener("keydown", (event) => {
    if (event.code === "Space") {
      event.preventDefault();
      toggle();
    } else if (event.code === "Home") {
      event.preventDefault();
      const was_playing = playing;
      pause();
      position = 0;
      show(0);
      if (was_playing) play_from(0);
    }
  });
  // A click on the roll plays from the start of the bar clicked.
  document.getElementById("roll-svg").addEventListener("click", (event) => {
    const svg = event.currentTarget;
    const box = svg.getBoundingClientRect();
    const x = ((event.clientX - box.left) * svg.viewBox.baseVal.width) / box.width;
    let bar = 0;
    while (bar + 1 < data.barX.length && data.barX[bar + 1] <= x) ++bar;
    play_from(data.barStart[bar]);
  });

  show(0);
  window.scorePage = {
    renderOffline: render_offline,
    state: () => ({ playing, time: now(), x: x_of_time(now()), bar: data.firstBar + bar_of_time(now()) + 1 }),
  };
})();
