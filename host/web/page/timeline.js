// The timeline under the screen while the host tells the session's time: a recording's clock and
// time, a slider to seek, play/pause and the pace; the simulation's time, pause and pace. Every
// control runs a console command (sim_seek, sim_pause, sim_speed), so the console shows what it did.
import { byId, runCommand } from './state.js';
import { live, setSession } from './store.js';

const timeline = byId('timeline');
const seek = byId('seek');
const playPause = byId('play-pause');
const speed = byId('speed');
const minutes = (seconds, digits = 1) => {
  const whole = Math.max(0, seconds);
  const m = Math.floor(whole / 60);
  const s = (whole - m * 60).toFixed(digits).padStart(digits > 0 ? 3 + digits : 2, '0');
  return `${m}:${s}`;
};
let seeking = false; // the slider is held: the host's time does not move it
seek.addEventListener('input', () => { seeking = true; });
seek.addEventListener('change', () => {
  seeking = false;
  runCommand(`sim_seek ${Number(seek.value).toFixed(1)}`, 'console');
});
playPause.addEventListener('click', () => runCommand(`sim_pause ${live.session?.paused ? 0 : 1}`, 'console'));
speed.addEventListener('change', () => runCommand(`sim_speed ${speed.value}`, 'console'));

export function showSession(text) {
  let session = null;
  try {
    session = text ? JSON.parse(text) : null;
  } catch {
    session = null;
  }
  setSession(session);
  timeline.hidden = !session;
  if (!session) return;
  const recording = session.duration > 0;
  timeline.dataset.mode = recording ? 'recording' : 'simulation';
  byId('match-clock').textContent = session.clock === null ? '' : `clock ${minutes(Math.ceil(session.clock), 0)}`;
  byId('session-time').textContent = recording
    ? `${minutes(session.time)} / ${minutes(session.duration)}`
    : `simulated ${minutes(session.time)}`;
  seek.hidden = !recording;
  if (recording) {
    seek.max = String(session.duration);
    if (!seeking && !seek.matches(':active')) seek.value = String(session.time);
  }
  playPause.textContent = session.paused ? 'Play' : 'Pause';
  playPause.setAttribute('aria-label', session.paused ? 'Play' : 'Pause');
  if (document.activeElement !== speed) speed.value = String(session.speed);
}
