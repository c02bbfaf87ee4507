// The bodies of the Git-over-Nostr kinds.
import { useState } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { Chips, ContentBlock, Label, RepoLine, SafeLink, TextBlock, useDisplayName, useRootSubject } from './blocks';
import { gitRepoName, gitSubject, patchDescription, refList, refToggleLabel, repoState, repositoryName, tagValue, tagValues } from './parse';


interface GitProps {
  event: NostrEvent;
  blurMedia?: boolean;
  depth?: number;
  onViewThread?: (id: string) => void;
}

export function RepositoryBody({ event }: GitProps) {
  const clone = tagValue(event, 'clone');
  const web = tagValue(event, 'web');
  return (
    <div data-kind-body="repository">
      <Label>Repository · {repositoryName(event)}</Label>
      {tagValue(event, 'description') && <TextBlock text={tagValue(event, 'description') as string} />}
      <Chips tags={tagValues(event, 't')} />
      {clone && <div className="break-all font-mono text-xs">{clone}</div>}
      {web && (
        <div className="text-sm">
          <SafeLink href={web}>{web}</SafeLink>
        </div>
      )}
    </div>
  );
}

export function RepositoryStateBody({ event }: GitProps) {
  const state = repoState(event);
  const owner = useDisplayName(event.pubkey);
  const name = gitRepoName(event);
  const [open, setOpen] = useState(false);
  const nothing = state.head === undefined && state.branches.length === 0 && state.tags.length === 0;
  return (
    <div data-kind-body="repository-state">
      <Label>
        Repository state
        <RepoLine event={event} />
      </Label>
      {nothing ? (
        <p className="text-sm">Repository state tracking stopped</p>
      ) : (
        <>
          <p className="text-sm">
            {owner} made a snapshot of {name ? `the ${name} repository` : 'their repository'} · branches and tags, not a code change
          </p>
          {state.head && (
            <p className="text-sm">
              active branch {state.head}
              {state.headHash && `@${state.headHash}`}
            </p>
          )}
          {(state.branches.length > 0 || state.tags.length > 0) && (
            <>
              <button
                type="button"
                className="text-xs text-accent"
                onClick={(e) => {
                  e.stopPropagation();
                  setOpen(!open);
                }}
              >
                {refToggleLabel(state)}
              </button>
              {open && (
                <div className="font-mono text-xs">
                  {state.branches.length > 0 && <div>branches: {refList(state.branches)}</div>}
                  {state.tags.length > 0 && <div>tags: {refList(state.tags)}</div>}
                </div>
              )}
            </>
          )}
        </>
      )}
    </div>
  );
}

export function IssueBody({ event, ...rest }: GitProps) {
  return (
    <div data-kind-body="issue">
      <Label>
        Issue
        <RepoLine event={event} />
      </Label>
      {gitSubject(event) && <div className="font-semibold">{gitSubject(event)}</div>}
      <Chips tags={tagValues(event, 't')} />
      <ContentBlock event={event} {...rest} />
    </div>
  );
}

export function PullRequestBody({ event, ...rest }: GitProps) {
  const branch = tagValue(event, 'branch-name') ?? tagValue(event, 'branch');
  return (
    <div data-kind-body="pull-request">
      <Label>
        Pull Request{branch ? ` · ${branch}` : ''}
        <RepoLine event={event} />
      </Label>
      {gitSubject(event) && <div className="font-semibold">{gitSubject(event)}</div>}
      <Chips tags={tagValues(event, 't')} />
      <ContentBlock event={event} {...rest} />
    </div>
  );
}

export function PullRequestUpdateBody({ event, ...rest }: GitProps) {
  const subject = useRootSubject(event);
  const branch = tagValue(event, 'branch-name') ?? tagValue(event, 'branch');
  return (
    <div data-kind-body="pull-request-update">
      <Label>
        Pull request updated
        <RepoLine event={event} />
      </Label>
      {subject.data && <div className="font-semibold">{subject.data}</div>}
      {branch && <div className="text-sm">new commits on branch {branch}</div>}
      <ContentBlock event={event} {...rest} />
    </div>
  );
}

export function PatchBody({ event }: GitProps) {
  const [open, setOpen] = useState(false);
  const subject = gitSubject(event);
  const description = patchDescription(event.content);
  const lines = event.content.split('\n').length;
  return (
    <div data-kind-body="patch">
      <Label>
        Patch
        <RepoLine event={event} />
      </Label>
      {subject && <div className="font-semibold">+ {subject}</div>}
      {description && <TextBlock text={description} />}
      <button
        type="button"
        className="text-xs text-accent"
        onClick={(e) => {
          e.stopPropagation();
          setOpen(!open);
        }}
      >
        {open ? 'Hide code changes' : `Show code changes (${lines} lines)`}
      </button>
      {open && <pre className="max-h-64 overflow-auto rounded bg-surface-2 p-2 font-mono text-xs">{event.content}</pre>}
    </div>
  );
}

const STATUS: Record<number, [string, string]> = {
  1630: ['Opened', 'text-green-600'],
  1631: ['Merged / applied', 'text-purple-600'],
  1632: ['Closed', 'text-slate-500'],
  1633: ['Draft', 'text-blue-600'],
};

export function StatusBody({ event, ...rest }: GitProps) {
  const subject = useRootSubject(event);
  const [label, colour] = STATUS[event.kind] ?? ['Status', ''];
  return (
    <div data-kind-body="git-status">
      <Label>
        <span className={colour}>{label}</span>
        <RepoLine event={event} />
      </Label>
      {subject.data && <div className="font-semibold">{subject.data}</div>}
      <ContentBlock event={event} {...rest} />
    </div>
  );
}
