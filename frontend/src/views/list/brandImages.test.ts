import { describe, expect, it } from 'vitest';
import { createBrandImages } from './brandImages';

/** A cache over a fake folder of brand files that counts reads and keeps track of the live URLs. */
function setup(keptIdle = 0, files: Record<string, string> = { github: '<svg/>', gitlab: '<svg/>' }) {
  const reads: string[] = [];
  const live = new Set<string>();
  let made = 0;
  const pending: (() => void)[] = [];
  let holdReads = false;
  const images = createBrandImages({
    fetchFile: async (url) => {
      reads.push(url);
      if (holdReads) {
        await new Promise<void>((resolve) => pending.push(resolve));
      }
      const name = url.slice(url.lastIndexOf('/') + 1, -'.svg'.length);
      if (name === 'broken') {
        throw new TypeError('network');
      }
      return name in files ? new Response(files[name]) : new Response('', { status: 404 });
    },
    createUrl: (blob) => {
      expect(blob.type).toBe('image/svg+xml');
      const url = `blob:${(made += 1)}`;
      live.add(url);
      return url;
    },
    revokeUrl: (url) => live.delete(url),
    keptIdle,
  });
  const holdNextReads = () => (holdReads = true);
  const finishReads = () => pending.splice(0).forEach((resolve) => resolve());
  return { images, reads, live, holdNextReads, finishReads };
}

describe('brand images', () => {
  it('reads a brand once and gives every card showing it the same URL', async () => {
    const { images, reads } = setup();
    const urls = await Promise.all([
      images.acquire('github'),
      images.acquire('github'),
      images.acquire('gitlab'),
    ]);
    expect(urls[0]).toBe(urls[1]);
    expect(urls[2]).not.toBe(urls[0]);
    expect(reads).toEqual(['/img/brands/icons/github.svg', '/img/brands/icons/gitlab.svg']);
    expect(images.held()).toBe(2);
  });

  it('lets the image go with the last card that shows it, and reads it again when it comes back', async () => {
    const { images, reads, live } = setup();
    const first = await images.acquire('github');
    await images.acquire('github');
    images.release('github');
    expect(live.has(first!)).toBe(true);
    images.release('github');
    await Promise.resolve();
    expect(live.size).toBe(0);
    expect(images.kept()).toBe(0);
    const again = await images.acquire('github');
    expect(again).not.toBe(first);
    expect(reads).toHaveLength(2);
  });

  it('keeps the images a redrawn list shows again, and revokes the oldest beyond them', async () => {
    const { images, reads, live } = setup(1);
    const github = await images.acquire('github');
    images.release('github');
    expect(images.held()).toBe(0);
    // The list is drawn again: the same URL, no second read.
    expect(await images.acquire('github')).toBe(github);
    expect(reads).toHaveLength(1);
    images.release('github');
    await images.acquire('gitlab');
    images.release('gitlab');
    await Promise.resolve();
    expect(live.has(github!)).toBe(false);
    expect(images.kept()).toBe(1);
    expect(await images.acquire('github')).not.toBe(github);
    expect(reads).toHaveLength(3);
  });

  it('revokes the URL of a read that ends after its card has gone', async () => {
    const { images, live, holdNextReads, finishReads } = setup();
    holdNextReads();
    const url = images.acquire('github');
    images.release('github');
    finishReads();
    expect(await url).toMatch(/^blob:/);
    await Promise.resolve();
    expect(live.size).toBe(0);
  });

  it.each([
    ['a missing file', 'nosuchbrand'],
    ['a failed read', 'broken'],
  ])('answers no image for %s, and tries again later', async (_label, icon) => {
    const { images, reads, live } = setup(10);
    expect(await images.acquire(icon)).toBeNull();
    images.release(icon);
    expect(await images.acquire(icon)).toBeNull();
    expect(reads).toHaveLength(2);
    expect(live.size).toBe(0);
  });

  it('never leaves the brand folder whatever the icon id says', async () => {
    const { images, reads } = setup();
    await images.acquire('../../secrets/x');
    expect(reads).toEqual(['/img/brands/icons/..%2F..%2Fsecrets%2Fx.svg']);
  });

  it('ignores a release without a hold', async () => {
    const { images } = setup(10);
    images.release('github');
    await images.acquire('github');
    images.release('github');
    images.release('github');
    expect(await images.acquire('github')).toMatch(/^blob:/);
    expect(images.held()).toBe(1);
  });

  it('is ready only with an image read and kept: not while reading, not after a failed read or once revoked', async () => {
    const { images, holdNextReads, finishReads } = setup(1, { github: '<svg/>', gitlab: '<svg/>' });
    expect(images.isReady('github')).toBe(false);
    holdNextReads();
    const reading = images.acquire('github');
    expect(images.isReady('github')).toBe(false);
    finishReads();
    await reading;
    expect(images.isReady('github')).toBe(true);
    // Idle but kept: still ready; pushed out by a second idle brand: gone.
    images.release('github');
    expect(images.isReady('github')).toBe(true);
    const second = images.acquire('gitlab');
    finishReads();
    await second;
    images.release('gitlab');
    expect(images.isReady('github')).toBe(false);
    const missing = images.acquire('missing');
    finishReads();
    expect(await missing).toBeNull();
    expect(images.isReady('missing')).toBe(false);
  });
});
