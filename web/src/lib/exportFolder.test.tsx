import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell.ts';
import { commandClient } from './commandClient.ts';
import { folderOf, placeInFolder } from './exportFolder.ts';

const KEY = 'veltrane-last-export-dir';

describe('placing a name in a folder', () => {
  const cases: [string | null, string, string][] = [
    ['C:\\Data\\Exports', 'veltrane_3_stations_2024-01-01_2024-12-31.csv', 'C:\\Data\\Exports\\veltrane_3_stations_2024-01-01_2024-12-31.csv'],
    ['C:\\Data\\', 'a.csv', 'C:\\Data\\a.csv'],
    ['/home/u/exports/', 'a.csv', '/home/u/exports/a.csv'],
    ['/home/u/exports//', 'a.csv', '/home/u/exports/a.csv'],
    ['C:', 'a.csv', 'C:/a.csv'],
    ['C:\\mixed/folder', 'a.csv', 'C:\\mixed/folder/a.csv'],
    [null, 'a.csv', 'a.csv'],
    ['/home/u', '/tmp/absolute.csv', '/tmp/absolute.csv'],
    ['/home/u', 'D:\\absolute.csv', 'D:\\absolute.csv'],
    ['/home/u', 'd:/absolute.csv', 'd:/absolute.csv'],
  ];
  it.each(cases)('folder %s and name %s give %s', (folder, name, expected) => {
    expect(placeInFolder(folder, name)).toBe(expected);
  });
});

describe('the folder of a path', () => {
  const cases: [string, string | null][] = [
    ['C:\\file.csv', 'C:'],
    ['/home/u/a.csv', '/home/u'],
    ['C:\\Data/mixed\\a.csv', 'C:\\Data/mixed'],
    ['bare.csv', null],
    ['/root.csv', null],
    ['./a.csv', null],
  ];
  it.each(cases)('%s is in %s', (path, expected) => {
    expect(folderOf(path)).toBe(expected);
  });
});

describe('the save dialog with the remembered export folder', () => {
  let shell: FakeShell;
  let answer: unknown;
  beforeEach(() => {
    localStorage.clear();
    answer = null;
    shell = installFakeShell({ 'shell:dialog.save': () => answer });
  });
  afterEach(() => shell.uninstall());

  it('proposes the name in the remembered folder and remembers the chosen folder', async () => {
    localStorage.setItem(KEY, 'C:\\Data\\Exports');
    answer = 'D:\\Other\\chosen.csv';
    expect(await commandClient.saveDialog('a.csv')).toBe('D:\\Other\\chosen.csv');
    expect(shell.callsOf('shell:dialog.save')).toEqual([
      {
        defaultPath: 'C:\\Data\\Exports\\a.csv',
        filters: [{ name: 'Comma-separated values', extensions: ['csv'] }],
      },
    ]);
    expect(localStorage.getItem(KEY)).toBe('D:\\Other');
  });

  it('proposes the bare name when no folder is remembered', async () => {
    answer = '/home/u/out/a.csv';
    await commandClient.saveDialog('a.csv', [{ name: 'Zip', extensions: ['zip'] }]);
    expect(shell.callsOf('shell:dialog.save')[0]).toEqual({
      defaultPath: 'a.csv',
      filters: [{ name: 'Zip', extensions: ['zip'] }],
    });
    expect(localStorage.getItem(KEY)).toBe('/home/u/out');
  });

  it('a chosen C:\\file.csv remembers C: and the next proposal is C:/a.csv', async () => {
    answer = 'C:\\file.csv';
    await commandClient.saveDialog('x.csv');
    expect(localStorage.getItem(KEY)).toBe('C:');
    await commandClient.saveDialog('a.csv');
    expect(shell.callsOf('shell:dialog.save')[1]?.defaultPath).toBe('C:/a.csv');
  });

  it('places a relative answer in the remembered folder', async () => {
    localStorage.setItem(KEY, '/home/u/exports');
    answer = 'named.csv';
    expect(await commandClient.saveDialog('a.csv')).toBe('/home/u/exports/named.csv');
  });

  it('a bare name without a separator remembers nothing', async () => {
    localStorage.setItem(KEY, 'C:');
    answer = 'bare.csv';
    expect(await commandClient.saveDialog('a.csv')).toBe('C:/bare.csv');
    expect(localStorage.getItem(KEY)).toBe('C:');
    localStorage.clear();
    expect(await commandClient.saveDialog('a.csv')).toBe('bare.csv');
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it.each([null, ''])('a cancelled dialog (%j) yields nothing and keeps the folder', async (cancel) => {
    localStorage.setItem(KEY, '/home/u/exports');
    answer = cancel;
    expect(await commandClient.saveDialog('a.csv')).toBeNull();
    expect(localStorage.getItem(KEY)).toBe('/home/u/exports');
  });

  it('outside the shell yields the suggested name and shows no dialog', async () => {
    shell.uninstall();
    expect(await commandClient.saveDialog('a.csv')).toBe('a.csv');
    expect(shell.calls).toEqual([]);
  });
});
