// Plays a replay back at real speed: the page's clock ticks the running timer as in play, and the replay's
// GO! and sweeps are given to the core at the ticks they were made. The core decides everything, as in play.

export class Playback {
  // replay: as Core.loadReplay gives it.
  constructor(core, replay) {
    this.core = core;
    this.replay = replay;
    this.readyTicks = 0;
    this.runTicks = 0;
    this.next = 0;
    this.started = false;
    this.finished = false;
  }

  // Sets the core up for the replay's throw: its level and its starting ice, the gauge swinging from 50.
  setUp() {
    this.core.start();
    this.core.playAtLevel(this.replay.level);
    this.core.setIce(this.replay.ice);
  }

  // One tick of the running timer, in place of the player's tick. handle runs an input as the page does.
  step(handle) {
    const state = this.core.state().throwState;
    if (state === 0 && !this.started) {
      // The gauge comes back to the same power every ten steps: GO! at the replay's power without the wait.
      if (this.readyTicks === this.replay.goTick % 10) {
        this.started = true;
        handle(() => this.core.clickGo());
        this.sweep(handle);
      } else {
        this.readyTicks++;
        handle(() => this.core.tick());
      }
    } else if (state === 1) {
      handle(() => this.core.tick());
      this.runTicks++;
      this.sweep(handle);
      if (this.core.state().throwState !== 1) this.finished = true;
    }
  }

  // The sweeps made after the run ticks so far.
  sweep(handle) {
    const events = this.replay.events;
    for (; this.next < events.length && events[this.next].tick <= this.runTicks; this.next++) {
      const e = events[this.next];
      handle(() => (e.release ? this.core.release(e.point) : this.core.press(e.point)));
    }
  }
}
