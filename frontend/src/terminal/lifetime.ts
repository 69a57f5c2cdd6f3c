/**
 * What one emulator's set-up leaves behind. Each undo runs once at the end, the
 * last added first (the emulator, made first, goes last); an undo added after
 * the end runs at once. Timers run only while the set-up lives.
 */
export class Lifetime {
  private live = true;
  private readonly undos: (() => void)[] = [];
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  get alive(): boolean {
    return this.live;
  }

  onEnd(undo: () => void): void {
    if (this.live) this.undos.push(undo);
    else undo();
  }

  later(fn: () => void, ms: number): void {
    const t = setTimeout(() => {
      this.timers.delete(t);
      if (this.live) fn();
    }, ms);
    this.timers.add(t);
  }

  end(): void {
    this.live = false;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    while (this.undos.length) this.undos.pop()!();
  }
}
