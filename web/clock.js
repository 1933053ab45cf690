// The fixed-step clock: ticks of the running timer counted from the frame clock's accumulated time.

export class FixedStepClock {
  constructor() {
    this.timer = '';   // which timer runs and at what interval, e.g. "1:300"; '' for none
    this.acc = 0;      // ms counted towards the next tick
    this.last = null;  // the frame time last seen; null after a pause
  }

  // now: the frame clock (ms); timer: the running timer's name and interval, '' when none runs or the game is
  // held. Returns how many ticks are due in this frame: at most one, so that a late frame does not bunch ticks;
  // the time it owes is paid one frame at a time.
  advance(now, timer, interval) {
    if (timer !== this.timer) {
      // A timer (re)started: like a window timer, its first tick comes one full interval later.
      this.timer = timer;
      this.acc = 0;
      this.last = now;
      return 0;
    }
    if (this.last === null || !timer) {
      this.last = now;
      return 0;
    }
    this.acc += Math.max(0, now - this.last);
    this.last = now;
    if (this.acc < interval) return 0;
    this.acc -= interval;
    // A long stall is not paid back in full: at most three ticks owed.
    this.acc = Math.min(this.acc, 3 * interval);
    return 1;
  }

  // The time until the next frame is not counted (the tab was hidden).
  pause() { this.last = null; }
}
